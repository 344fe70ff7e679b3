// The page in a real browser: Debian's chromium, headless, driven through
// its DevTools protocol over a pipe, against the page served on 127.0.0.1.
//   node --test js/page/page.test.mjs   (after js/build.mjs)
// CHROMIUM names the browser (default: chromium); SCREENSHOTS names a folder
// for a PNG of each case (default: build/page-screenshots).
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { after, before, test } from "node:test";
import { fileURLToPath } from "node:url";

const served = fileURLToPath(new URL("..", import.meta.url));  // js/: the package and the page
const screenshots = process.env.SCREENSHOTS ?? fileURLToPath(new URL("../../build/page-screenshots", import.meta.url));
const types = { ".html": "text/html", ".js": "text/javascript", ".mjs": "text/javascript", ".css": "text/css",
                ".wasm": "application/wasm" };

let server;
let origin;
let browser;
let profile;
let next = 1;
const pending = new Map();

// Any static server does; this one serves js/ and nothing above it.
function serve() {
    server = createServer(async (request, response) => {
        let path = normalize(decodeURIComponent(new URL(request.url, "http://localhost").pathname));
        if (path.endsWith("/")) path += "index.html";
        try {
            if (path.split("/").includes("..")) throw new Error("outside");
            const body = await readFile(join(served, path));
            response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
            response.end(body);
        } catch {
            response.writeHead(404);
            response.end();
        }
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => {
        origin = `http://127.0.0.1:${server.address().port}`;
        resolve();
    }));
}

// The DevTools protocol: JSON messages ended by a NUL byte, written to the
// browser's descriptor 3 and read from its descriptor 4.
function send(method, params = {}, sessionId = undefined) {
    const id = next++;
    browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + "\0");
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
}

function startBrowser() {
    profile = mkdtempSync(join(tmpdir(), "parallel-lines-page-"));
    browser = spawn(process.env.CHROMIUM ?? "chromium", [
        "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--hide-scrollbars", "--window-size=1000,900", `--user-data-dir=${profile}`, "--remote-debugging-pipe",
    ], { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
    let buffered = "";
    browser.stdio[4].on("data", (chunk) => {
        buffered += chunk.toString("utf8");
        let end;
        while ((end = buffered.indexOf("\0")) >= 0) {
            const reply = JSON.parse(buffered.slice(0, end));
            buffered = buffered.slice(end + 1);
            const waiting = pending.get(reply.id);
            if (waiting === undefined) continue;
            pending.delete(reply.id);
            if (reply.error) waiting.reject(new Error(`${waiting.method}: ${reply.error.message}`));
            else waiting.resolve(reply.result);
        }
    });
}

async function open(query) {
    const { targetId } = await send("Target.createTarget", { url: `${origin}/page/${query}` });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    const page = {
        async evaluate(expression) {
            const { result, exceptionDetails } =
                await send("Runtime.evaluate", { expression, returnByValue: true, awaitPromise: true }, sessionId);
            if (exceptionDetails) {
                throw new Error(`${expression}: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
            }
            return result.value;
        },
        async until(expression) {
            for (let tries = 0; tries < 200; ++tries) {
                if (await page.evaluate(expression)) return;
                await new Promise((resolve) => setTimeout(resolve, 50));
            }
            throw new Error(`timed out waiting for ${expression}`);
        },
        text: (selector) => page.evaluate(`document.querySelector(${JSON.stringify(selector)}).textContent`),
        async type(text) {
            await page.evaluate(`document.getElementById("numbers").focus(); document.getElementById("numbers").select()`);
            await send("Input.insertText", { text }, sessionId);
        },
        async screenshot(name) {
            const { data } = await send("Page.captureScreenshot", { format: "png" }, sessionId);
            mkdirSync(screenshots, { recursive: true });
            writeFileSync(join(screenshots, `${name}.png`), Buffer.from(data, "base64"));
        },
        close: () => send("Target.closeTarget", { targetId }),
    };
    await page.until(`document.body?.dataset.ready === "true"`);
    return page;
}

before(async () => {
    await serve();
    startBrowser();
});

after(async () => {
    const exited = new Promise((resolve) => browser.once("exit", resolve));
    await send("Browser.close").catch(() => {});
    await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 5000))]);
    browser.kill();
    server.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
});

test("a question in the address that is answered YES", async () => {
    const page = await open("?q=0+0+3+1+0+0+6+2");
    assert.equal(await page.text("#answer"), "YES");
    assert.match(await page.text("#explanation"), /^x1 = 0 = 0x0p\+0\n[^]*uy \/ ux = 0xaaaaaaaaaaaaaaabp-65[^]*\nYES\n$/);
    assert.equal(await page.evaluate(`document.querySelectorAll("#drawing line").length`), 4);
    await page.screenshot("yes");
    await page.close();
});

test("a NO that double rounding decides", async () => {
    const page = await open("?q=0+0+1073741825+1073741827+0+0+1073741829+1073741831");
    assert.equal(await page.text("#answer"), "NO");
    assert.match(await page.text("#explanation"),
        /note: both slopes round to the same binary64 value, so a comparison in binary64 would have answered YES\nNO\n$/);
    await page.screenshot("no");
    await page.close();
});

test("a refused question", async () => {
    const page = await open("?q=-1e308+0+1e308+0+0+0+1+1");
    assert.equal(await page.text("#answer"), "No answer: the difference x2 - x1 is beyond the binary64 range");
    assert.match(await page.text("#explanation"), /parallel-lines: the difference x2 - x1 is beyond the binary64 range\n$/);
    await page.close();
});

test("typing into the field: the program's message, then an answer and its link", async () => {
    const page = await open("");
    await page.type("0 0 abc");
    await page.until(`document.getElementById("message").value !== ""`);
    assert.equal(await page.evaluate(`document.getElementById("message").value`),
        `parallel-lines: number 3 (x2): "abc" is not a number`);
    assert.equal(await page.evaluate(`document.getElementById("result").hidden`), true);
    await page.screenshot("message");
    await page.type("1 1 1 5 2 2 2 -3");
    await page.until(`document.getElementById("answer").textContent === "YES" && !document.getElementById("result").hidden`);
    assert.equal(await page.evaluate(`document.getElementById("message").value`), "");
    assert.equal(await page.evaluate(`location.search`), "?q=1+1+1+5+2+2+2+-3");
    await page.screenshot("typed");
    await page.close();
});
