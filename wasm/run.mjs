// Runs a WebAssembly program built for WASI under node, as a command:
//   node wasm/run.mjs parallel-lines.wasm [options] [numbers]
// Standard input, output and error are the process's own; the exit status
// is the program's.  The whole file system is open to it, as to a native
// program (the tests read their vectors by absolute path).
import { readFile } from "node:fs/promises";

// node says on every start that its WASI is experimental; a command's
// standard error is for the program's own messages.
const emitWarning = process.emitWarning;
process.emitWarning = (warning, ...rest) => {
    if (!String(warning).includes("WASI")) emitWarning.call(process, warning, ...rest);
};
const { WASI } = await import("node:wasi");

const [file, ...args] = process.argv.slice(2);
if (file === undefined) {
    process.stderr.write("usage: node run.mjs PROGRAM.wasm [ARGUMENT]...\n");
    process.exit(2);
}
const wasi = new WASI({ version: "preview1", args: [file, ...args], env: {}, preopens: { "/": "/" }, returnOnExit: true });
const module = await WebAssembly.compile(await readFile(file));
const instance = await WebAssembly.instantiate(module, wasi.getImportObject());
process.exitCode = wasi.start(instance);
