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

// ===========================================================================
// Firefox ESR, and the page driven alike in either browser
// ===========================================================================

import { existsSync } from 'node:fs';

export const firefoxProgram = '/usr/bin/firefox-esr';

// Why the tests in Firefox cannot run here, or null. Only a machine without
// Debian's firefox-esr skips them: tools/setup.sh installs it for the suite.
export function firefoxMissing() {
  if (existsSync(firefoxProgram)) return null;
  return `${firefoxProgram} is not installed (bash tools/setup.sh test installs it)`;
}

// Debian's Firefox ESR, headless, driven over WebDriver BiDi on a free port,
// with its profile, home and temporary files in the test's own folder, so
// that no profile of the person running the tests is read, and without the
// crash reporter. Its limit on rewrites of the address, which the driver
// turns off, is on as in a user's Firefox: 200 in 10 seconds, unless prefs
// say otherwise.
export async function launchFirefox(dir, prefs = {}) {
  const { default: puppeteer } = await import('puppeteer-core');
  return puppeteer.launch({
    browser: 'firefox',
    executablePath: firefoxProgram,
    headless: true,
    userDataDir: path.join(dir, 'firefox-profile'),
    env: { ...childEnvironment(dir), TMPDIR: dir, MOZ_CRASHREPORTER_DISABLE: '1' },
    extraPrefsFirefox: {
      'dom.navigation.navigationRateLimit.count': 200,
      'dom.navigation.navigationRateLimit.timespan': 10,
      ...prefs,
    },
    timeout: 20000,
    protocolTimeout: 20000,
  });
}

// Ends a browser that launchFirefox or launchBrowser started: it is asked to
// close, and its process, if still there after five seconds, is killed by
// its id.
export async function endBrowser(browser) {
  if (!browser) return;
  const child = browser.process();
  const gone = child && child.exitCode === null ? new Promise((resolve) => child.once('exit', resolve)) : null;
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(resolve, 5000);
  });
  await Promise.race([browser.close().catch(() => {}), late]);
  clearTimeout(timer);
  if (gone && child.exitCode === null && child.signalCode === null) {
    child.kill('SIGKILL');
    await gone;
  }
}

// What a test does with the page, in chromium or Firefox alike: run a line
// and wait for its end, read the console pane, the canvas at its 640 by 200
// emulated pixels and the address.
export function pageDriver(page) {
  const driver = {
    async ended() {
      await page.waitForFunction(() => window.ondra?.run && window.ondra.run.code !== null, { timeout: 20000 });
      return page.evaluate(() => window.ondra.run.code);
    },
    // Types nothing: puts the line in the field and runs it as Enter would.
    async startLine(line) {
      await page.evaluate((text) => {
        document.getElementById('line').value = text;
        window.ondra.runLine(text);
      }, line);
    },
    async runLine(line) {
      await driver.startLine(line);
      return driver.ended();
    },
    // A run that shows its frames on a screen, not to a file.
    async liveRun(line) {
      await driver.startLine(line);
      await page.waitForFunction(() => window.ondra.run.live && window.ondra.run.frames > 0, { timeout: 20000 });
    },
    paneText: () => page.evaluate(() => window.ondra.pane.textContent),
    frames: () => page.evaluate(() => window.ondra.run.frames),
    // Waits until the run has shown this many more frames.
    async framesLater(count) {
      const frames = await driver.frames();
      await page.waitForFunction((n) => window.ondra.run.frames >= n, { timeout: 5000 }, frames + count);
    },
    canvasRows: () => canvasRows(page),
    // Presses a key and waits until the page has had it and the run has
    // shown two frames since: the viewer has taken it, and the next key
    // comes in a frame of its own (the viewer drains the keys after the
    // first of a frame).
    async pressKey(key) {
      const count = await page.evaluate(() => {
        if (window.keysHad === undefined) {
          window.keysHad = 0;
          window.addEventListener('keydown', () => window.keysHad++, true);
        }
        return window.keysHad;
      });
      await page.keyboard.press(key);
      await page.waitForFunction((n) => window.keysHad > n, { timeout: 5000 }, count);
      await driver.framesLater(2);
    },
    // The picture of a live run once it holds still over a few frames.
    async steadyPicture() {
      let before = await driver.canvasRows();
      for (let tries = 0; tries < 50; tries++) {
        await driver.framesLater(3);
        const now = await driver.canvasRows();
        if (now.equals(before)) return now;
        before = now;
      }
      throw new Error('the picture never held still');
    },
    // The command line in the address, as the page reads it back.
    addressLine: () => page.evaluate(() => decodeURIComponent(location.hash.slice(1))),
    // The words of a line as the page splits them.
    wordsOf: (line) => page.evaluate((text) => window.ondra.splitWords(text).words, line),
  };
  return driver;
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

// The canvas of a page (or a frame of one) at its 640 by 200 emulated
// pixels, as PBM rows, carried out of the page as a string of bytes (which
// either browser hands back alike).
export async function canvasRows(frame) {
  const rows = await frame.evaluate(() => {
    const lit = window.ondra.emulated();
    const out = new Uint8Array(16000);
    for (let y = 0; y < 200; y++)
      for (let x = 0; x < 640; x++) if (lit[y * 640 + x]) out[y * 80 + (x >> 3)] |= 0x80 >> (x & 7);
    let text = '';
    for (let i = 0; i < out.length; i += 4000) text += String.fromCharCode(...out.subarray(i, i + 4000));
    return text;
  });
  return Buffer.from(rows, 'latin1');
}
