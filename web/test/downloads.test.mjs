// The page's downloads in Debian's chromium: the file of --output, and Save
// PNG and Save GIF, caught in the test's own folder, against the very bytes
// that the native program writes for the same words.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  catchDownloads,
  launchBrowser,
  pageDir,
  pbmRows,
  privateFolder,
  runNative,
  serve,
  shellLine,
} from './helpers.mjs';

let folder;
let server;
let browser;
let page;
let downloads;

before(async () => {
  folder = privateFolder();
  const saved = path.join(folder.dir, 'downloads');
  mkdirSync(saved);
  server = await serve(pageDir);
  browser = await launchBrowser(folder.dir);
  downloads = await catchDownloads(browser, saved);
  page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1300 });
  await page.goto(`${server.url}index.html#--version`);
  await ended();
});

after(async () => {
  await browser?.close();
  await server?.close();
  folder?.remove();
});

async function ended() {
  await page.waitForFunction(() => window.ondra?.run && window.ondra.run.code !== null, { timeout: 20000 });
  return page.evaluate(() => window.ondra.run.code);
}

async function runLine(line) {
  await page.evaluate((text) => {
    document.getElementById('line').value = text;
    window.ondra.runLine(text);
  }, line);
  return ended();
}

async function paneText() {
  return page.evaluate(() => window.ondra.pane.textContent);
}

// The file that the native program writes for these words, with
// --output=NAME first, as the page's line has it (in a folder of its own,
// so that no two runs share one); its status and standard error too.
let natives = 0;
async function nativeFile(name, words) {
  const dir = path.join(folder.dir, `native-${natives++}`);
  mkdirSync(path.join(dir, path.dirname(name)), { recursive: true });
  const r = await runNative([`--output=${name}`, ...words], dir);
  let bytes = null;
  try {
    bytes = readFileSync(path.join(dir, name));
  } catch {}
  return { ...r, bytes };
}

// The native program's file of words that begin with their own
// --output=NAME, written in its own folder.
async function nativeOf(words) {
  const name = words[0].slice('--output='.length);
  return nativeFile(name, words.slice(1));
}

// ===========================================================================
// --output
// ===========================================================================

test('--output downloads the very bytes that the program writes', { timeout: 180000 }, async (t) => {
  // Each kind, with a view, with keys and a frame limit, a pace for the
  // GIF's delay, an extension in capitals, a folder in the name, the demo.
  const cases = [
    ['a.pbm', ['x*y']],
    ['sub/b.txt', ['--view=45,30', 'sin(x)*cos(y)']],
    ['c.png', ['--view=200,40,2', 'x*y']],
    ['E.PNG', ['--frames=3', '--keys=up,up+pgup,', 'x*y']],
    ['d.gif', ['--frames=6', '--keys=up,,pgup', '/s2', 'x*y']],
    ['f.gif', ['--fps=6', '--frames=4', '--view=0,60,0.5,-3', 'sin(3*x)*cos(3*y)']],
    ['spin.gif', ['sin(3*x)*cos(3*y)']],
    ['g.pbm', ['--keys=left,left,#0+#72', '--frames=5', '/x1', '/y-2', '/s0.5', 'x^2-y^2']],
    ['h.txt', ['--frames=4', '--keys=pgdn,pgdn,down', '/s2', 'x*y']],
    ['demo.png', []],
  ];
  for (const [name, words] of cases) {
    await t.test(shellLine([`--output=${name}`, ...words]), async () => {
      const native = await nativeFile(name, words);
      assert.equal(native.code, 0, native.stderr.toString());
      assert.equal(native.stderr.length, 0);
      assert.equal(await runLine(shellLine([`--output=${name}`, ...words])), 0);
      const got = await downloads.next();
      assert.equal(got.name, path.basename(name));
      assert.equal(got.state, 'completed');
      assert.ok(got.bytes.equals(native.bytes), `${got.bytes.length} bytes, the program's ${native.bytes.length}`);
      assert.doesNotMatch(await paneText(), /ondra:/);
    });
  }
});

test('a run that fails downloads nothing, and says what the program says', { timeout: 120000 }, async (t) => {
  // A refused name, a usage failure, a parse error, a runtime error.
  const cases = [
    ['x.jpg', ['x*y']],
    ['s.png', ['--frames=0', 'x*y']],
    ['p.png', ['x+']],
    ['r.gif', ['exp(x*2000)']],
  ];
  const begun = downloads.begun();
  for (const [name, words] of cases) {
    await t.test(shellLine([`--output=${name}`, ...words]), async () => {
      const native = await nativeFile(name, words);
      assert.notEqual(native.code, 0);
      assert.equal(native.bytes, null);
      const note = native.stderr.toString();
      assert.match(note, new RegExp(`^ondra: .*${name.replace('.', '\\.')}`, 'm'));
      assert.equal(await runLine(shellLine([`--output=${name}`, ...words])), native.code);
      assert.ok((await paneText()).endsWith(note), await paneText());
    });
  }
  await t.test('a run left for a newer one leaves no file either', async () => {
    // 2000 frames at 20 a second: the run is left long before its end.
    await page.evaluate(() => window.ondra.runLine('--output=long.gif --frames=2000 x*y'));
    await page.waitForFunction(() => window.ondra.run.frames > 3, { timeout: 20000 });
    assert.equal(await runLine('--output=after.pbm x*y'), 0);
    const got = await downloads.next();
    assert.equal(got.name, 'after.pbm');
    // That one is the only download since the failures began.
    assert.equal(downloads.begun(), begun + 1);
  });
});

// ===========================================================================
// Save PNG, Save GIF
// ===========================================================================

async function liveRun(line) {
  await page.evaluate((text) => {
    document.getElementById('line').value = text;
    window.ondra.runLine(text);
  }, line);
  await page.waitForFunction(() => window.ondra.run.live && window.ondra.run.frames > 0, { timeout: 20000 });
  await page.focus('#screen');
}

// Waits for the frame after the next: the view of every key sent has then
// reached the picture.
async function framesLater(count = 3) {
  const frames = await page.evaluate(() => window.ondra.run.frames);
  await page.waitForFunction((n) => window.ondra.run.frames >= n, { timeout: 10000 }, frames + count);
}

// The canvas at its 640 by 200 emulated pixels, as PBM rows, and the words
// that Save writes the picture with, both at one moment.
async function canvasAndWords(kind) {
  const { rows, words } = await page.evaluate((kind) => {
    const lit = window.ondra.emulated();
    const rows = new Array(16000).fill(0);
    for (let y = 0; y < 200; y++)
      for (let x = 0; x < 640; x++) if (lit[y * 640 + x]) rows[y * 80 + (x >> 3)] |= 0x80 >> (x & 7);
    return { rows, words: window.ondra.saveWords(kind) };
  }, kind);
  return { rows: Buffer.from(rows), words };
}

// The picture that the native program draws for save words, as PBM rows.
async function nativeRows(words) {
  const native = await nativeFile('picture.pbm', words.slice(1));
  assert.equal(native.code, 0, native.stderr.toString());
  return pbmRows(path.join(folder.dir, `native-${natives - 1}`, 'picture.pbm'));
}

test('Save PNG and Save GIF download what the program writes for the view shown', { timeout: 180000 }, async (t) => {
  await t.test('after keys, a held spin: the picture on the canvas, and a full turn from it', async () => {
    await liveRun('--view=30,20,1.0,0 x*y');
    // One at a time: the viewer takes one key a frame and drains the others.
    for (const key of ['ArrowUp', 'ArrowUp', 'PageUp']) {
      await page.keyboard.press(key);
      await framesLater();
    }
    const { rows, words } = await canvasAndWords('png');
    assert.deepEqual(words, ['--output=ondra.png', '--view=30,30,1.5,0', 'x*y']);
    assert.ok((await nativeRows(words)).equals(rows), 'the picture is not the one shown');
    await page.click('#save-png');
    const png = await downloads.next();
    assert.equal(png.name, 'ondra.png');
    assert.ok(png.bytes.equals((await nativeOf(words)).bytes));
    // The click left the keys with the canvas.
    assert.equal(await page.evaluate(() => document.activeElement.id), 'screen');
    await page.keyboard.press('ArrowDown');
    await framesLater();
    const gifWords = await page.evaluate(() => window.ondra.saveWords('gif'));
    assert.deepEqual(gifWords, ['--output=ondra.gif', '--view=30,25,1.5,1', 'x*y']);
    await page.click('#save-gif');
    const gif = await downloads.next();
    assert.equal(gif.name, 'ondra.gif');
    assert.ok(gif.bytes.equals((await nativeOf(gifWords)).bytes));
    assert.match(await page.$eval('#saved', (o) => o.textContent), /^ondra\.gif saved$/);
  });
  await t.test('a spinning picture: the frame shown, and a turn at its speed', async () => {
    // One frame a second, so that the picture read is the one saved.
    await liveRun('--fps=1 --frames=50 --view=90,40,1.0,-2 /s2 sin(x)*cos(y)');
    await framesLater(2);
    const { rows, words } = await canvasAndWords('png');
    assert.ok((await nativeRows(words)).equals(rows), `${words.join(' ')}: not the picture shown`);
    assert.ok(!words.some((w) => w.startsWith('--frames=')));
    const gifWords = await page.evaluate(() => window.ondra.saveWords('gif'));
    assert.equal(gifWords[0], '--output=ondra.gif');
    assert.ok(gifWords.includes('--frames=36'), gifWords.join(' '));
    await page.click('#save-gif');
    const gif = await downloads.next();
    assert.ok(gif.bytes.equals((await nativeOf(gifWords)).bytes));
  });
  await t.test('the demo, from the keyboard', async () => {
    await liveRun('');
    await framesLater();
    await page.focus('#copy');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'save-png');
    const words = await page.evaluate(() => window.ondra.saveWords('png'));
    assert.deepEqual(words.slice(0, 1), ['--output=ondra.png']);
    assert.equal(words.length, 2);
    await page.keyboard.press('Enter');
    const png = await downloads.next();
    assert.equal(png.name, 'ondra.png');
    assert.ok(png.bytes.equals((await nativeOf(words)).bytes));
  });
  await t.test('without a live picture there is nothing to save', async () => {
    const begun = downloads.begun();
    await runLine('--output=only.pbm x*y');
    await downloads.next();
    await page.click('#save-png');
    assert.match(await page.$eval('#saved', (o) => o.textContent), /^nothing to save/);
    assert.equal(await runLine('--output=next.txt x*y'), 0);
    assert.equal((await downloads.next()).name, 'next.txt');
    assert.equal(downloads.begun(), begun + 2);
  });
});
