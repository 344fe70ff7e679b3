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

// Any static server does; this one serves a folder (js/, or js/page alone
// to show what a wrong folder gives) and nothing above it.
function serve(folder = served) {
    const made = createServer(async (request, response) => {
        let path = normalize(decodeURIComponent(new URL(request.url, "http://localhost").pathname));
        if (path.endsWith("/")) path += "index.html";
        try {
            if (path.split("/").includes("..")) throw new Error("outside");
            const body = await readFile(join(folder, path));
            response.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
            response.end(body);
        } catch {
            response.writeHead(404);
            response.end();
        }
    });
    return new Promise((resolve) => made.listen(0, "127.0.0.1", () => {
        resolve([made, `http://127.0.0.1:${made.address().port}`]);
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

// Opens the page (at `url`, by default the page of the served package with
// `query`) and waits until it says it is ready, or that it is not.
async function open(query, { url = `${origin}/page/${query}`, width = 1000, ready = "true" } = {}) {
    const { targetId } = await send("Target.createTarget", { url: "about:blank" });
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
        // The labels of the drawing: none overlaps another, and each lies
        // inside the drawing.
        async labelsApart() {
            const boxes = await page.evaluate(`Array.from(document.querySelectorAll("#drawing text"), (t) => {
                const b = t.getBBox(); return [b.x, b.y, b.width, b.height, t.textContent]; })`);
            const overlap = (a, b) => a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
            for (const [i, a] of boxes.entries()) {
                assert.ok(a[0] >= 0 && a[1] >= 0 && a[0] + a[2] <= 200 && a[1] + a[3] <= 200, `${a[4]} outside: ${a}`);
                for (const b of boxes.slice(i + 1)) assert.ok(!overlap(a, b), `${a[4]} over ${b[4]}`);
            }
            return boxes.map((b) => b[4]);
        },
        close: () => send("Target.closeTarget", { targetId }),
    };
    await send("Emulation.setDeviceMetricsOverride", { width, height: 900, deviceScaleFactor: 1, mobile: width < 600 },
        sessionId);
    await send("Page.navigate", { url }, sessionId);
    await page.until(`document.readyState === "complete" && (document.body?.dataset.ready === ${JSON.stringify(ready)}` +
        ` || document.getElementById("loading")?.className === "failed")`);
    return page;
}

before(async () => {
    [server, origin] = await serve();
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
    assert.match(await page.text("#explanation"), /^x1 = 0 = 0x0p\+0\n[^]*uy \/ ux = 0xaaaaaaaaaaaaaaabp-65[^]*\nYES$/);
    assert.equal(await page.evaluate(`document.querySelectorAll("#drawing line").length`), 4);
    assert.deepEqual(await page.labelsApart(), ["A=C", "B", "D"]);
    assert.equal(await page.evaluate(`document.getElementById("note").hidden`), true);
    await page.screenshot("yes");
    await page.close();
});

test("a NO that double rounding decides, and how far apart its slopes are", async () => {
    const page = await open("?q=0+0+1073741825+1073741827+0+0+1073741829+1073741831");
    assert.equal(await page.text("#answer"), "NO");
    assert.match(await page.text("#explanation"),
        /note: both slopes round to the same binary64 value, so a comparison in binary64 would have answered YES\nNO$/);
    // A is C; B and D differ by 4 in each coordinate, a 2^-28th of the span.
    assert.deepEqual(await page.labelsApart(), ["A=C", "B≈D"]);
    // (2^30 + 3) / (2^30 + 1) and (2^30 + 7) / (2^30 + 5): 1 part in about 2^57.
    assert.equal(await page.evaluate(`document.getElementById("note").hidden`), false);
    assert.match(await page.text("#note"), /^The slopes differ by about 1 part in 2\^5[6-8]: too little to see/);
    await page.screenshot("no-double-rounding");
    await page.close();
});

test("a refused question: the reason, and labels apart where points fall together", async () => {
    // C and D differ, but at this scale they share a pixel: one label, which
    // must not say they are the same point.
    const page = await open("?q=-1e308+0+1e308+0+0+0+1+1");
    assert.equal(await page.text("#answer"), "No answer: the difference x2 - x1 is beyond the binary64 range");
    assert.match(await page.text("#explanation"), /parallel-lines: the difference x2 - x1 is beyond the binary64 range$/);
    assert.deepEqual(await page.labelsApart(), ["A", "B", "C≈D"]);
    await page.screenshot("overflow");
    await page.close();
});

test("a vertical line and a narrow window", async () => {
    const page = await open("?q=1+1+1+5+2+2+2+-3", { width: 360 });
    assert.equal(await page.text("#answer"), "YES");
    assert.deepEqual(await page.labelsApart(), ["A", "B", "C", "D"]);
    assert.ok(await page.evaluate(`document.documentElement.scrollWidth <= 360`), "the page fits 360 pixels");
    await page.screenshot("vertical-narrow");
    await page.close();
});

test("typing into the field: the message, then an answer and its link", async () => {
    const page = await open("");
    await page.type("0 0 abc");
    await page.until(`document.getElementById("message").value !== ""`);
    assert.equal(await page.evaluate(`document.getElementById("message").value`), `number 3 (x2): "abc" is not a number`);
    assert.equal(await page.evaluate(`document.getElementById("result").hidden`), true);
    await page.screenshot("message");
    await page.type("1 1 1 5 2 2 2 -3");
    await page.until(`document.getElementById("answer").textContent === "YES" && !document.getElementById("result").hidden`);
    assert.equal(await page.evaluate(`document.getElementById("message").value`), "");
    assert.equal(await page.evaluate(`location.search`), "?q=1+1+1+5+2+2+2+-3");
    await page.screenshot("typed");
    await page.close();
});

test("more than eight numbers are refused, as operands are", async () => {
    const page = await open("?q=0+0+3+1+0+0+6+2+9");
    assert.equal(await page.evaluate(`document.getElementById("message").value`),
        "expected 8 numbers; more follow the eighth");
    assert.equal(await page.evaluate(`document.getElementById("result").hidden`), true);
    await page.screenshot("nine-numbers");
    await page.close();
});

test("a page that cannot load the decision says what to do", async () => {
    // Served from js/page alone, the package's module is out of reach; from
    // a file, no module runs at all.
    const [pageOnly, pageOrigin] = await serve(join(served, "page"));
    try {
        for (const url of [`${pageOrigin}/`, `file://${join(served, "page", "index.html")}`,
            `${pageOrigin}/?q=1+2+1+7+0+0+4+0`, `file://${join(served, "page", "index.html")}?q=1+2+1+7+0+0+4+0`]) {
            const page = await open("", { url, ready: "failed" });
            assert.equal(await page.evaluate(`document.getElementById("loading").className`), "failed", url);
            // The whole way there from a fresh clone: build, then serve on this machine alone; the
            // address to open keeps the question.
            const search = new URL(url).search;
            assert.ok((await page.text("#loading")).includes(
                "(cd js && node build.mjs) && python3 -m http.server --bind 127.0.0.1 --directory js 8000, " +
                `then open http://127.0.0.1:8000/page/${search}.`), url);
            await page.screenshot(url.startsWith("file:") ? "from-a-file" : "wrong-folder");
            await page.close();
        }
    } finally {
        pageOnly.close();
    }
});
