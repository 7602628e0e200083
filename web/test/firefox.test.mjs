// The core of the page's tests in Debian's Firefox ESR, driven by
// puppeteer-core over WebDriver BiDi: a view given on the command line, the
// keys on the canvas and the view they leave in the address, the field's
// focus as the page opens, a parse error's report, and a file's download,
// each against the native program. Where firefox-esr is not installed the tests skip, saying
// so; everywhere else a Firefox that does not start is a failure.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  endBrowser,
  firefoxMissing,
  launchFirefox,
  nativePicture,
  pageDriver,
  pageDir,
  pixelsApart,
  privateFolder,
  runNative,
  serve,
  shellLine,
} from './helpers.mjs';

const missing = firefoxMissing();

let folder;
let server;
let browser;
let page;
let drive;
let downloads;
// What the pages threw that nothing caught, in the test that runs. Firefox
// reports each rewrite of the address past its limit as an error of the
// page too, caught or not: those are left out.
let pageErrors = [];
function notePageError(error) {
  if (!error.message.startsWith('Too many calls to Location or History APIs')) pageErrors.push(error.message);
}

before(async () => {
  if (missing) return;
  folder = privateFolder();
  server = await serve(pageDir);
  // The limit on the address's rewrites over 2 seconds in place of 10, so
  // that the test of it waits less.
  // Downloads go to a folder of the test's, unasked.
  downloads = path.join(folder.dir, 'downloads');
  mkdirSync(downloads);
  browser = await launchFirefox(folder.dir, {
    'dom.navigation.navigationRateLimit.timespan': 2,
    'browser.download.folderList': 2,
    'browser.download.dir': downloads,
    'browser.download.useDownloadDir': true,
    'browser.download.always_ask_before_handling_new_types': false,
    'browser.download.manager.showWhenStarting': false,
    'browser.download.alwaysOpenPanel': false,
  });
  page = await browser.newPage();
  page.on('pageerror', notePageError);
  await page.setViewport({ width: 1400, height: 1300 });
  await page.goto(`${server.url}index.html#--version`);
  drive = pageDriver(page);
  await drive.ended();
});

after(async () => {
  await endBrowser(browser);
  await server?.close();
  folder?.remove();
});

// A test in the one Firefox of this file, bounded in time, in which no page
// throws an error that nothing catches; skipped, with the reason, where
// there is no Firefox.
function firefoxTest(name, body) {
  test(name, { skip: missing ?? false, timeout: 60000 }, async (t) => {
    pageErrors = [];
    await body(t);
    assert.deepEqual(pageErrors, [], 'errors thrown in the page');
  });
}

// A page of its own, open at this address; the caller closes it.
async function freshPage(address = '') {
  const fresh = await browser.newPage();
  fresh.on('pageerror', notePageError);
  await fresh.setViewport({ width: 1366, height: 768 });
  await fresh.goto(`${server.url}index.html${address}`);
  return fresh;
}

firefoxTest('a command line with --view shows what the native program draws', async (t) => {
  const cases = [
    { name: 'a file\'s run, with keys from the view', words: ['--frames=3', '--view=-45,30,2.5,-2', '--keys=up', 'x*y'] },
    { name: 'a file\'s run of the demo, the view\'s fields cut short', words: ['--frames=2', '--view=355,60'] },
    { name: 'a live run held still', words: ['--view=200,45,3.5,0', '/s2', 'sin(3*x)*cos(3*y)'], live: true },
    { name: 'a live run at the lowest eye', words: ['--view=5,5,0.1,0', '/x1', '/y-2', 'x*y'], live: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const want = await nativePicture(c.words, folder.dir);
      if (c.live) {
        await drive.liveRun(shellLine(['--fps=50', ...c.words]));
        assert.equal(pixelsApart(await drive.steadyPicture(), want), 0);
        await page.focus('#screen');
        await page.keyboard.press('Escape');
        assert.equal(await drive.ended(), 0);
      } else {
        assert.equal(await drive.runLine(shellLine(['--output=shown.pbm', ...c.words])), 0, 'the file is downloaded');
        assert.equal(pixelsApart(await drive.canvasRows(), want), 0);
      }
    });
  }
});

// From a spin of -1, Left holds it still wherever it is; the other keys
// then act as in the native program, and the address gives the view.
firefoxTest('keys on the clicked canvas act as the native program\'s, and the address holds the view', async (t) => {
  const words = ['/s2', 'x*y'];
  const start = '--view=30,35,1.0,-1';
  const cases = [
    { keys: ['ArrowLeft', 'ArrowUp', 'PageUp'], view: /^--view=(\d+),40,1\.5,0$/ },
    { keys: ['ArrowLeft', 'PageDown', 'PageDown', 'ArrowDown', 'ArrowDown'], view: /^--view=(\d+),25,0\.8,0$/ },
    { keys: ['ArrowLeft', 'ArrowUp', 'PageUp', 'PageUp', 'End', 'Home', 'ArrowRight'], view: /^--view=(\d+),20,1\.0,0$/ },
  ];
  // The names of --keys for the keys pressed.
  const native = {
    ArrowLeft: 'left',
    ArrowRight: 'right',
    ArrowUp: 'up',
    ArrowDown: 'down',
    PageUp: 'pgup',
    PageDown: 'pgdn',
    End: 'end',
    Home: 'home',
  };
  for (const c of cases) {
    await t.test(c.keys.join(', '), async () => {
      await drive.liveRun(shellLine(['--fps=50', start, ...words]));
      await page.click('#screen');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'screen', 'the click gave the canvas no focus');
      for (const key of c.keys) await drive.pressKey(key);
      const shown = await drive.steadyPicture();
      const line = await drive.addressLine();
      const [fps, view, ...rest] = await drive.wordsOf(line);
      assert.match(view, c.view, line);
      assert.deepEqual([fps, ...rest], ['--fps=50', ...words], line);
      assert.equal(pixelsApart(shown, await nativePicture([view, ...words], folder.dir)), 0, `not the picture of ${view}`);
      // The same keys in the native program, one a frame, the first of them
      // at one of the 72 azimuths.
      const keys = c.keys.map((k) => native[k]);
      const pictures = await Promise.all(
        Array.from({ length: 72 }, (_, i) =>
          nativePicture(
            [start, `--frames=${i + keys.length + 2}`, `--keys=${[...Array(i).fill(''), ...keys].join(',')}`, ...words],
            folder.dir,
          ),
        ),
      );
      assert.ok(pictures.some((p) => p.equals(shown)), 'no picture of the native program after the same keys');
      await page.keyboard.press('Escape');
      assert.equal(await drive.ended(), 0);
      assert.equal(await page.evaluate(() => document.activeElement.id), 'line', 'the field has not the keys back');
    });
  }
});

firefoxTest('the field has the keys as the page opens: a formula typed at once runs, the demo ends', async () => {
  const fresh = await freshPage();
  try {
    await fresh.waitForFunction(() => window.ondra?.run?.live && window.ondra.run.frames > 2, { timeout: 20000 });
    assert.deepEqual(await fresh.evaluate(() => window.ondra.run.words), []);
    assert.equal(await fresh.evaluate(() => document.activeElement.id), 'line');
    await fresh.keyboard.type('x*y');
    await fresh.keyboard.press('Enter');
    await fresh.waitForFunction(() => window.ondra.run.words.length > 0 && window.ondra.run.frames > 2, { timeout: 20000 });
    assert.deepEqual(await fresh.evaluate(() => window.ondra.run.words), ['x*y']);
    assert.match(await fresh.evaluate(() => window.ondra.pane.textContent), /^Ondra v0\.1 {2}Halvard {2}April 91\nComputing F/);
    assert.equal(await fresh.evaluate(() => decodeURIComponent(location.hash.slice(1))), 'x*y');
  } finally {
    await fresh.close();
  }
});

firefoxTest('a parse error\'s report shows beside the field, over the last good picture', async () => {
  const want = await nativePicture(['--frames=1', 'x*y'], folder.dir);
  assert.equal(await drive.runLine('--frames=1 x*y'), 0);
  for (const words of [['2*)'], ['sin(3*x'], ['/s2', 'foo(x)']]) {
    const native = await runNative(['--output=unused.pbm', ...words], folder.dir);
    assert.equal(await drive.runLine(shellLine(words)), 0);
    const report = native.stdout.toString('latin1').replace(/\0/g, '').replace(/\r\n/g, '\n');
    const shown = await page.$eval('#message', (m) => ({ text: m.textContent, height: m.getBoundingClientRect().height }));
    assert.ok(shown.height > 0, `${words}: no message shown`);
    assert.equal(shown.text, report.slice(report.indexOf("Can't parse")).trimEnd());
    assert.equal(await page.$eval('#state', (s) => s.textContent), 'parse error, not drawn');
    assert.equal(pixelsApart(await drive.canvasRows(), want), 0, 'the last good picture is gone');
  }
  assert.equal(await drive.runLine('--frames=1 x*y'), 0);
  assert.equal(await page.$eval('#message', (m) => m.getBoundingClientRect().height), 0, 'the message stays');
});

// Firefox refuses, with an exception, the rewrites of the address past its
// limit (200 in its time span): the test uses it up at once, before the
// line is typed and again before the keys. What is typed still runs with
// Enter, the run goes on through its keys, Copy link gives the view, and
// the address takes it once Firefox allows it again.
firefoxTest('past Firefox\'s limit on rewrites of the address, the line runs, the run goes on, the link has the view', async () => {
  const fresh = await freshPage('#--version');
  const useUpTheLimit = async () => {
    const refused = await fresh.evaluate(() => {
      for (let i = 0; i < 1000; i++) {
        try {
          history.replaceState(null, '', location.hash);
        } catch {
          return true;
        }
      }
      return false;
    });
    assert.ok(refused, 'Firefox took every rewrite: its limit is off');
  };
  try {
    const own = pageDriver(fresh);
    await own.ended();
    await useUpTheLimit();
    await fresh.$eval('#line', (field) => {
      field.value = '';
      field.focus();
    });
    await fresh.keyboard.type('--fps=50 x*y');
    await fresh.keyboard.press('Enter');
    await fresh.waitForFunction(
      () => window.ondra.run.words.join(' ') === '--fps=50 x*y' && window.ondra.run.frames > 2,
      { timeout: 5000 },
    );
    await fresh.click('#screen');
    await useUpTheLimit();
    for (const key of ['ArrowRight', 'ArrowUp', 'PageUp']) await own.pressKey(key);
    assert.equal(await fresh.evaluate(() => window.ondra.run.code), null, await own.paneText());
    const view = /^--view=\d+,25,1\.5,0 --fps=50 x\*y$/;
    // The link shown in its field, as where the clipboard is out of reach.
    await fresh.evaluate(() => {
      navigator.clipboard.writeText = () => Promise.reject(new Error('refused'));
    });
    await fresh.click('#copy');
    await fresh.waitForFunction(() => !document.getElementById('link').hidden, { timeout: 5000 });
    const link = await fresh.$eval('#link', (f) => f.value);
    assert.match(decodeURIComponent(new URL(link).hash.slice(1)), view, link);
    await fresh.waitForFunction(
      (source) => new RegExp(source).test(decodeURIComponent(location.hash.slice(1))),
      { timeout: 5000 },
      view.source,
    );
    assert.equal(await fresh.evaluate(() => location.href), link);
    await fresh.focus('#screen');
    await fresh.keyboard.press('Escape');
    assert.equal(await own.ended(), 0);
  } finally {
    await fresh.close();
  }
});

// The file that Firefox has finished downloading under this name: there, and
// no part of it still being written.
async function downloaded(name, timeout = 20000) {
  const file = path.join(downloads, name);
  for (const end = Date.now() + timeout; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
    const writing = readdirSync(downloads).some((f) => f.endsWith('.part'));
    if (!writing && existsSync(file)) return readFileSync(file);
  }
  assert.fail(`${name} was not downloaded within ${timeout} ms`);
}

// --output downloads the very bytes the native program writes, and Save PNG
// the picture shown after keys, as the native program writes its view.
firefoxTest('a file is downloaded with the bytes the native program writes', async (t) => {
  const cases = [
    { name: 'view.png', words: ['--view=-45,30,2.5,0', 'x*y'] },
    { name: 'turn.gif', words: ['--frames=4', '--view=10,35,1.5,2', 'sin(3*x)*cos(3*y)'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const native = await runNative([`--output=${c.name}`, ...c.words], folder.dir);
      assert.equal(native.code, 0, native.stderr.toString());
      assert.equal(await drive.runLine(shellLine([`--output=${c.name}`, ...c.words])), 0);
      assert.ok((await downloaded(c.name)).equals(readFileSync(path.join(folder.dir, c.name))), 'not the bytes of the program');
    });
  }
  await t.test('Save PNG after keys', async () => {
    await drive.liveRun(shellLine(['--fps=50', '--view=30,20,1.0,0', 'x*y']));
    await page.click('#screen');
    for (const key of ['ArrowUp', 'PageUp']) await drive.pressKey(key);
    await drive.steadyPicture();
    await page.click('#save-png');
    const saved = await downloaded('ondra.png');
    const native = await runNative(['--output=ondra.png', '--view=30,25,1.5,0', 'x*y'], folder.dir);
    assert.equal(native.code, 0, native.stderr.toString());
    assert.ok(saved.equals(readFileSync(path.join(folder.dir, 'ondra.png'))), 'not the picture shown');
    await page.focus('#screen');
    await page.keyboard.press('Escape');
    assert.equal(await drive.ended(), 0);
  });
});
