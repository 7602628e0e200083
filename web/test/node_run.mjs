// Runs the page's core in node: the module built as ondra_node, one fresh
// instance a run, frames unpaced, the console's bytes and the last frame
// kept. As a command:
//   node node_run.mjs BUILD_DIR OUT.pbm WORD...
// writes the last frame that the run showed to OUT.pbm (as the native
// program's --output=OUT.pbm would hold it) and the console's bytes to
// standard output.
import { readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const modules = new Map();

async function load(buildDir) {
  const dir = path.resolve(buildDir);
  if (!modules.has(dir)) {
    const factory = (await import(pathToFileURL(path.join(dir, 'ondra.js')).href)).default;
    const wasm = await WebAssembly.compile(readFileSync(path.join(dir, 'ondra.wasm')));
    modules.set(dir, { factory, wasm });
  }
  return modules.get(dir);
}

// One run on these words; keys: bytes waiting from the start (the canvas's
// keyboard). Resolves when the instance has ended.
export async function runOndra(buildDir, words, { keys = [] } = {}) {
  const { factory, wasm } = await load(buildDir);
  const out = [];
  const err = [];
  const queue = [...keys];
  const result = { code: null, frames: 0, display: null, out: '', err: '', live: null };
  let finish;
  const ended = new Promise((resolve) => (finish = resolve));
  const page = {
    write(bytes, isError) {
      (isError ? err : out).push(Buffer.from(bytes));
    },
    start(live) {
      result.live = live;
    },
    stop() {},
    show(display) {
      result.frames++;
      result.display = Buffer.from(display);
    },
    wait(due, wakeUp) {
      wakeUp();
    },
    keyWaiting: () => queue.length > 0,
    nextKey: () => (queue.length > 0 ? queue.shift() : -1),
    breakKeyed: () => false,
    takePointer: () => [0, 0, 0],
  };
  const done = (code) => {
    result.code = code;
    result.out = Buffer.concat(out).toString('latin1');
    result.err = Buffer.concat(err).toString('latin1');
    finish(result);
  };
  factory({
    arguments: words,
    ondraPage: page,
    instantiateWasm(imports, success) {
      WebAssembly.instantiate(wasm, imports).then((instance) => success(instance));
      return {};
    },
    quit(code, toThrow) {
      throw toThrow;
    },
    onExit: done,
    print: (text) => err.push(Buffer.from(text + '\n')),
    printErr: (text) => err.push(Buffer.from(text + '\n')),
    onAbort: (what) => {
      err.push(Buffer.from(`abort: ${what}\n`));
      done(-1);
    },
  }).catch((e) => {
    err.push(Buffer.from(`${e}\n`));
    done(-1);
  });
  return ended;
}

// The display memory as a binary PBM, rows top to bottom.
export function displayToPbm(display) {
  const head = Buffer.from('P4\n640 200\n', 'latin1');
  const rows = Buffer.alloc(80 * 200);
  for (let y = 0; y < 200; y++) {
    const start = 8192 * (y & 1) + 80 * (y >> 1);
    display.copy(rows, 80 * y, start, start + 80);
  }
  return Buffer.concat([head, rows]);
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [buildDir, pbm, ...words] = process.argv.slice(2);
  const r = await runOndra(buildDir, words);
  process.stdout.write(Buffer.from(r.out, 'latin1'));
  process.stderr.write(Buffer.from(r.err, 'latin1'));
  if (r.display) writeFileSync(pbm, displayToPbm(r.display));
  process.exitCode = r.code === null ? 99 : r.code;
}
