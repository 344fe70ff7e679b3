// The page: reads the eight numbers as the program reads them, and shows the
// answer, the program's reasoning and a drawing of the two lines.  The
// question lives in the address (?q=0+0+3+1+0+0+6+2), so a link shows it.
const field = document.getElementById("numbers");
const message = document.getElementById("message");
const result = document.getElementById("result");
const answer = document.getElementById("answer");
const note = document.getElementById("note");
const explanation = document.getElementById("explanation");
const drawing = document.getElementById("drawing");
const permalink = document.getElementById("permalink");
const loading = document.getElementById("loading");
const SVG = "http://www.w3.org/2000/svg";

// The program's messages begin with its name, which says nothing here.
const withoutName = (text) => text.replace(/^parallel-lines: /, "");

function element(name, attributes, text) {
    const node = document.createElementNS(SVG, name);
    for (const [key, value] of Object.entries(attributes)) node.setAttribute(key, value);
    if (text !== undefined) node.textContent = text;
    return node;
}

// ---- The drawing ------------------------------------------------------------

const SIZE = 200;  // the drawing's box, in its own units
const LABEL_HEIGHT = 11;
const labelWidth = (text) => 8 * text.length;  // the 9-unit font's letters are narrower than this

const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

// True when the line through two points crosses the box: its corners lie
// on both sides of it.
function crosses([[x1, y1], [x2, y2]], box) {
    const side = (x, y) => Math.sign((x2 - x1) * (y - y1) - (y2 - y1) * (x - x1));
    const sides = new Set([side(box.x, box.y), side(box.x + box.width, box.y), side(box.x, box.y + box.height),
                           side(box.x + box.width, box.y + box.height)]);
    return sides.size > 1 || sides.has(0);
}

// A label's box for a point, at the first of some places around it that
// stays inside the drawing and clear of every point and every label placed
// before it; and, where one is, of both lines too.
function placeLabel(text, [x, y], points, lines, placed) {
    const width = labelWidth(text);
    const places = [[5, -4], [5, 12], [-width - 5, -4], [-width - 5, 12], [-width / 2, -7], [-width / 2, 17],
                    [9, 4], [-width - 9, 4], [5, -14], [5, 22], [-width - 5, -14], [-width - 5, 22]];
    const boxes = places.map(([dx, dy]) => ({ x: x + dx, y: y + dy - LABEL_HEIGHT, width, height: LABEL_HEIGHT }));
    const clear = (box) => box.x >= 1 && box.y >= 1 && box.x + box.width <= SIZE - 1 && box.y + box.height <= SIZE - 1 &&
        placed.every((other) => !overlaps(box, other)) &&
        points.every(([px, py]) => !overlaps(box, { x: px - 3, y: py - 3, width: 6, height: 6 }));
    return boxes.find((box) => clear(box) && lines.every((line) => !crosses(line, box))) ?? boxes.find(clear) ??
        boxes[0];
}

// The four points in the box with a margin, one scale for both axes; halves
// keep the arithmetic finite for coordinates near the binary64 limit.  The
// segments are drawn and extended across the box; each point gets a label,
// points that fall together one label: "A=C" for the same point, "C≈D" for
// different ones too close to tell apart.
function draw(values) {
    drawing.replaceChildren();
    const xs = [values[0], values[2], values[4], values[6]];
    const ys = [values[1], values[3], values[5], values[7]];
    const half = (a, b) => a / 2 + b / 2;
    const centre = [half(Math.min(...xs), Math.max(...xs)), half(Math.min(...ys), Math.max(...ys))];
    const halfSpan = Math.max(Math.max(...xs) / 2 - Math.min(...xs) / 2, Math.max(...ys) / 2 - Math.min(...ys) / 2);
    const scale = halfSpan > 0 && Number.isFinite(halfSpan) ? 150 / halfSpan : 1;  // units a half unit
    const point = (x, y) => [SIZE / 2 + (x / 2 - centre[0] / 2) * scale, SIZE / 2 - (y / 2 - centre[1] / 2) * scale];
    const names = ["A", "B", "C", "D"];
    const classes = ["ab", "ab", "cd", "cd"];
    const points = names.map((_, i) => point(values[2 * i], values[2 * i + 1]));
    for (const [name, first] of [["ab", 0], ["cd", 2]]) {
        const [[x1, y1], [x2, y2]] = [points[first], points[first + 1]];
        const length = Math.hypot(x2 - x1, y2 - y1);
        if (length > 1e-9) {
            const [ux, uy] = [(x2 - x1) / length * 400, (y2 - y1) / length * 400];
            drawing.append(element("line", { class: `${name} extended`, x1: x1 - ux, y1: y1 - uy, x2: x2 + ux, y2: y2 + uy }));
            drawing.append(element("line", { class: name, x1, y1, x2, y2 }));
        }
        drawing.append(element("circle", { class: name, cx: x1, cy: y1, r: 2.6 }));
        drawing.append(element("circle", { class: name, cx: x2, cy: y2, r: 2.6 }));
    }
    const placed = [];
    const labelled = new Set();
    const lines = [[points[0], points[1]], [points[2], points[3]]].filter(([[x1, y1], [x2, y2]]) =>
        Math.hypot(x2 - x1, y2 - y1) > 1e-9);
    points.forEach(([x, y], i) => {
        if (labelled.has(i)) return;
        const together = points.map((p, k) => k).filter((k) => Math.hypot(points[k][0] - x, points[k][1] - y) < 4);
        together.forEach((k) => labelled.add(k));
        // "=" between the same point, "≈" between points that only the
        // drawing puts together.
        const same = (j, k) => values[2 * j] === values[2 * k] && values[2 * j + 1] === values[2 * k + 1];
        const groups = [];
        for (const k of together) {
            const group = groups.find((g) => same(g[0], k));
            if (group) group.push(k); else groups.push([k]);
        }
        const text = groups.map((g) => g.map((k) => names[k]).join("=")).join("≈");
        const box = placeLabel(text, [x, y], points, lines, placed);
        placed.push(box);
        const kind = together.every((k) => classes[k] === classes[i]) ? classes[i] : "both";
        drawing.append(element("text", { x: box.x, y: box.y + LABEL_HEIGHT - 3, class: `label ${kind}` }, text));
    });
}

// ---- How far apart the slopes are --------------------------------------------

// A finite binary64 number as m * 2^e, m an integer.
function exactly(x) {
    const view = new DataView(new ArrayBuffer(8));
    view.setFloat64(0, x);
    const bits = view.getBigUint64(0);
    const field = Number((bits >> 52n) & 0x7ffn);
    const fraction = bits & ((1n << 52n) - 1n);
    const m = field === 0 ? fraction : fraction | (1n << 52n);
    return [bits >> 63n ? -m : m, field === 0 ? -1074 : field - 1075];
}

const bitLength = (n) => (n < 0n ? -n : n).toString(2).length;

// For two sloped lines, k with the slopes apart by about one part in 2^k,
// exactly from the cross products of the rules' differences; null where a
// line is vertical or the slopes are equal.
function slopesApart(values) {
    const [ux, uy, vx, vy] = [[2, 0], [3, 1], [6, 4], [7, 5]].map(([a, b]) => pl.difference(values[a], values[b]));
    if (ux === 0 || vx === 0) return null;
    const product = (a, b) => [exactly(a)[0] * exactly(b)[0], exactly(a)[1] + exactly(b)[1]];
    let [p, pe] = product(uy, vx);
    let [q, qe] = product(vy, ux);
    if (pe > qe) p <<= BigInt(pe - qe); else q <<= BigInt(qe - pe);
    const gap = p - q;
    if (gap === 0n) return null;
    return bitLength(bitLength(p) > bitLength(q) ? p : q) - bitLength(gap);
}

// ---- The question ---------------------------------------------------------------

let pl;

function refuse(text) {
    message.value = text;
    field.setAttribute("aria-invalid", "true");
    result.hidden = true;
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
        refuse(withoutName(error.message));
        return;
    }
    // The program would not read past the eighth number; given them as
    // operands, it refuses a ninth.  So does the page.
    let numbers;
    try {
        numbers = pl.readBatch(text).length;
    } catch (error) {
        numbers = Infinity;
    }
    if (numbers !== 8) {
        refuse("expected 8 numbers; more follow the eighth");
        return;
    }
    message.value = "";
    field.removeAttribute("aria-invalid");
    const code = pl.decide(values)[0];
    const reasoning = pl.explain(values);
    note.hidden = true;
    if (code === pl.YES || code === pl.NO) {
        answer.textContent = code === pl.YES ? "YES" : "NO";
        answer.className = code === pl.YES ? "yes" : "no";
        const apart = code === pl.NO ? slopesApart(values) : null;
        if (apart !== null && apart >= 10) {
            note.textContent = `The slopes differ by about 1 part in 2^${apart}: too little to see in the drawing, ` +
                "where the two lines look the same.";
            note.hidden = false;
        }
    } else {
        const lines = reasoning.split("\n");
        answer.textContent = `No answer: ${withoutName(lines[lines.length - 1])}`;
        answer.className = "refused";
    }
    explanation.textContent = reasoning;
    permalink.href = address.href;
    permalink.textContent = address.href;
    draw(values);
    result.hidden = false;
}

// The decision's module comes from the package, one folder up: a server of
// js/ reaches it, a server of js/page alone does not.
try {
    const { load } = await import("../index.js");
    pl = await load();
} catch (error) {
    loading.textContent = `The decision could not be loaded (${error.message}). This page needs the package's ` +
        "folder, js/, built and served over HTTP. From the project's folder: " +
        "(cd js && node build.mjs) && python3 -m http.server --bind 127.0.0.1 --directory js 8000, " +
        `then open http://127.0.0.1:8000/page/${location.search}.`;
    loading.className = "failed";
    field.disabled = true;
    document.body.dataset.ready = "failed";
}
if (pl !== undefined) {
    loading.remove();
    field.addEventListener("input", () => show(field.value));
    document.getElementById("question").addEventListener("submit", (event) => event.preventDefault());
    field.value = new URLSearchParams(location.search).get("q") ?? "0 0 3 1 0 0 6 2";
    show(field.value);
    document.body.dataset.ready = "true";
}
