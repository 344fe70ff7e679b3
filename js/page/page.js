// The page: reads the eight numbers as the program reads them, and shows the
// answer, the program's reasoning and a drawing of the two lines.  The
// question lives in the address (?q=0+0+3+1+0+0+6+2), so a link shows it.
import { load } from "../index.js";

const field = document.getElementById("numbers");
const message = document.getElementById("message");
const result = document.getElementById("result");
const answer = document.getElementById("answer");
const explanation = document.getElementById("explanation");
const drawing = document.getElementById("drawing");
const permalink = document.getElementById("permalink");
const SVG = "http://www.w3.org/2000/svg";

const pl = await load();
document.getElementById("loading").remove();

function element(name, attributes, text) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
    if (text !== undefined) node.textContent = text;
    return node;
}

// The four points in a 200 x 200 box with a margin, one scale for both axes;
// halves keep the arithmetic finite for coordinates near the binary64 limit.
function draw(values) {
    drawing.replaceChildren();
    const xs = [values[0], values[2], values[4], values[6]];
    const ys = [values[1], values[3], values[5], values[7]];
    const half = (a, b) => a / 2 + b / 2;
    const centre = [half(Math.min(...xs), Math.max(...xs)), half(Math.min(...ys), Math.max(...ys))];
    const span = Math.max(Math.max(...xs) / 2 - Math.min(...xs) / 2, Math.max(...ys) / 2 - Math.min(...ys) / 2) * 2;
    const scale = span > 0 && Number.isFinite(span) ? 150 / span : 1;
    const point = (x, y) => [100 + (x - centre[0]) * scale, 100 - (y - centre[1]) * scale];
    // (name, first coordinate, labels, where a label goes from its point:
    // A and B above, C and D below, so that shared points stay legible.)
    const lines = [["ab", 0, "A", "B", -4], ["cd", 4, "C", "D", 11]];
    for (const [name, at, first, second, below] of lines) {
        const [x1, y1] = point(values[at], values[at + 1]);
        const [x2, y2] = point(values[at + 2], values[at + 3]);
        const length = Math.hypot(x2 - x1, y2 - y1);
        if (length > 1e-9) {
            const [ux, uy] = [(x2 - x1) / length * 400, (y2 - y1) / length * 400];
            drawing.append(element("line", { class: `${name} extended`, x1: x1 - ux, y1: y1 - uy, x2: x2 + ux, y2: y2 + uy }));
            drawing.append(element("line", { class: name, x1, y1, x2, y2 }));
        }
        drawing.append(element("circle", { class: name, cx: x1, cy: y1, r: 2.6 }));
        drawing.append(element("circle", { class: name, cx: x2, cy: y2, r: 2.6 }));
        drawing.append(element("text", { x: x1 + 4, y: y1 + below, class: name }, first));
        drawing.append(element("text", { x: x2 + 4, y: y2 + below, class: name }, length > 1e-9 ? second : `=${second}`));
    }
    drawing.append(element("text", { x: 6, y: 194, class: "ab" }, "AB"));
    drawing.append(element("text", { x: 24, y: 194, class: "cd" }, "CD"));
}

function show(text) {
    const address = new URL(location.href);
    address.search = text.trim() === "" ? "" : new URLSearchParams({ q: text.trim() }).toString();
    history.replaceState(null, "", address);
    if (text.trim() === "") {
        message.value = "";
        field.removeAttribute("aria-invalid");
        result.hidden = true;
        return;
    }
    let values;
    try {
        values = pl.read(text);
    } catch (error) {
        message.value = error.message;
        field.setAttribute("aria-invalid", "true");
        result.hidden = true;
        return;
    }
    message.value = "";
    field.removeAttribute("aria-invalid");
    const code = pl.decide(values)[0];
    const reasoning = pl.explain(values);
    if (code === pl.YES || code === pl.NO) {
        answer.textContent = code === pl.YES ? "YES" : "NO";
        answer.className = code === pl.YES ? "yes" : "no";
    } else {
        const lines = reasoning.trimEnd().split("\n");
        answer.textContent = `No answer: ${lines[lines.length - 1].replace(/^parallel-lines: /, "")}`;
        answer.className = "refused";
    }
    explanation.textContent = reasoning;
    permalink.href = address.href;
    permalink.textContent = address.href;
    draw(values);
    result.hidden = false;
}

field.addEventListener("input", () => show(field.value));
document.getElementById("question").addEventListener("submit", (event) => event.preventDefault());
field.value = new URLSearchParams(location.search).get("q") ?? "0 0 3 1 0 0 6 2";
show(field.value);
document.body.dataset.ready = "true";
