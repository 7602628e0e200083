// What the web tests share: where the builds are, the native program's
// pictures, a private folder, a static server on a free port of 127.0.0.1,
// and Debian's chromium driven by puppeteer-core.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
// tools/test.sh builds both: the page with tools/web.sh, the program in build/.
export const pageDir = path.join(repo, 'build-web/page');
export const moduleDir = path.join(repo, 'build-web');
export const nativeProgram = path.join(repo, 'build/ondra');

// A folder of the test's own, removed by the returned function.
export function privateFolder() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'ondra-web-'));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// The environment of a child: nothing of the terminal or the display of the
// person running the tests.
export function childEnvironment(home) {
  const env = { ...process.env, HOME: home, LANG: 'C.UTF-8', TERM: 'dumb' };
  for (const name of ['DISPLAY', 'WAYLAND_DISPLAY', 'TMUX', 'STY', 'XDG_RUNTIME_DIR']) delete env[name];
  return env;
}

// Runs the native program on these words; resolves with its status and its
// standard output and error as bytes.
export function runNative(words, dir) {
  return new Promise((resolve) => {
    execFile(
      nativeProgram,
      words,
      { cwd: dir, env: childEnvironment(dir), encoding: 'buffer', timeout: 20000 },
      (error, stdout, stderr) => {
        resolve({ code: error ? (error.code ?? -1) : 0, stdout, stderr });
      },
    );
  });
}

// The rows of a binary PBM of 640 by 200 (80 bytes a row, bit 7 leftmost).
export function pbmRows(file) {
  const bytes = readFileSync(file);
  const head = Buffer.from('P4\n640 200\n', 'latin1');
  if (!bytes.subarray(0, head.length).equals(head)) throw new Error(`${file}: not a 640 by 200 PBM`);
  return bytes.subarray(head.length);
}

// The picture that the native program shows last for these words, as PBM
// rows: it runs with --output=FILE.pbm put first.
let pictures = 0;
export async function nativePicture(words, dir) {
  const file = path.join(dir, `native-${pictures++}.pbm`);
  const r = await runNative([`--output=${file}`, ...words], dir);
  if (r.code !== 0) throw new Error(`ondra ${words.join(' ')}: status ${r.code}: ${r.stderr}`);
  return pbmRows(file);
}

// The display memory (two interleaved banks) as PBM rows.
export function displayRows(display) {
  const rows = Buffer.alloc(16000);
  for (let y = 0; y < 200; y++) {
    const start = 8192 * (y & 1) + 80 * (y >> 1);
    Buffer.from(display.buffer, display.byteOffset + start, 80).copy(rows, 80 * y);
  }
  return rows;
}

// How many pixels two pictures of PBM rows differ in.
export function pixelsApart(a, b) {
  let count = 0;
  for (let i = 0; i < a.length; i++) {
    let x = a[i] ^ b[i];
    while (x) {
      count += x & 1;
      x >>= 1;
    }
  }
  return count;
}

// Shell words of a command line: each quoted as a shell reads it back.
export function shellLine(words) {
  return words.map((w) => (/^[A-Za-z0-9_\-=,+./:#]+$/.test(w) ? w : `'${w.replace(/'/g, "'\\''")}'`)).join(' ');
}

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.wasm': 'application/wasm',
};

// A static server of dir on a free port of 127.0.0.1.
export async function serve(dir) {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dir, path.normalize(name));
    if (!file.startsWith(dir + path.sep)) {
      response.writeHead(403).end();
      return;
    }
    let body;
    try {
      body = readFileSync(file);
    } catch {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Debian's chromium, headless, with a profile in the test's own folder.
export async function launchBrowser(dir) {
  const { default: puppeteer } = await import('puppeteer-core');
  const args = [
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-default-apps',
    '--disable-extensions',
    '--disable-sync',
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-gpu',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: path.join(dir, 'profile'),
    args,
    env: childEnvironment(dir),
  });
}

// The browser's downloads, saved in dir (which must exist) under names of
// its own and caught as they end: next() resolves with the next one, its
// name as the page gave it, its state and its bytes, or fails after timeout
// ms; begun() counts the downloads begun so far.
export async function catchDownloads(browser, dir) {
  const session = await browser.target().createCDPSession();
  const names = new Map();
  const ready = [];
  const waiting = [];
  let begun = 0;
  session.on('Browser.downloadWillBegin', (event) => {
    begun++;
    names.set(event.guid, event.suggestedFilename);
  });
  session.on('Browser.downloadProgress', (event) => {
    if (event.state !== 'completed' && event.state !== 'canceled') return;
    const bytes = event.state === 'completed' ? readFileSync(path.join(dir, event.guid)) : null;
    const item = { name: names.get(event.guid), state: event.state, bytes };
    if (waiting.length > 0) waiting.shift()(item);
    else ready.push(item);
  });
  await session.send('Browser.setDownloadBehavior', { behavior: 'allowAndName', downloadPath: dir, eventsEnabled: true });
  return {
    begun: () => begun,
    next(timeout = 20000) {
      if (ready.length > 0) return Promise.resolve(ready.shift());
      return new Promise((resolve, reject) => {
        const take = (item) => {
          clearTimeout(timer);
          resolve(item);
        };
        const timer = setTimeout(() => {
          waiting.splice(waiting.indexOf(take), 1);
          reject(new Error(`no download within ${timeout} ms`));
        }, timeout);
        waiting.push(take);
      });
    },
  };
}
