// The page in Debian's chromium: the canvas against the native program's
// pictures of the same command line and keys, the console pane against its
// text, the address, the keys and the pointer on the canvas.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  canvasRows as canvasRowsOf,
  launchBrowser,
  nativePicture,
  pageDir,
  pixelsApart,
  privateFolder,
  runNative,
  serve,
  shellLine,
} from './helpers.mjs';

let folder;
let server;
let browser;
let page;

before(async () => {
  folder = privateFolder();
  server = await serve(pageDir);
  browser = await launchBrowser(folder.dir);
  page = await browser.newPage();
  // Every instance of the module that the page makes is counted; with
  // instanceDelay set, each takes that many milliseconds more, as on a slow
  // device.
  await page.evaluateOnNewDocument(() => {
    window.instancesMade = 0;
    window.instanceDelay = 0;
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function (...args) {
      window.instancesMade++;
      const made = instantiate.apply(this, args);
      const delay = window.instanceDelay;
      return delay > 0 ? made.then((i) => new Promise((resolve) => setTimeout(() => resolve(i), delay))) : made;
    };
  });
  await page.setViewport({ width: 1400, height: 1300 });
  await page.goto(`${server.url}index.html#--version`);
  await ended();
});

after(async () => {
  await browser?.close();
  await server?.close();
  folder?.remove();
});

// ===========================================================================
// Driving the page
// ===========================================================================

async function ended() {
  await page.waitForFunction(() => window.ondra?.run && window.ondra.run.code !== null, { timeout: 20000 });
  return page.evaluate(() => window.ondra.run.code);
}

// Types nothing: puts the line in the field and runs it as Enter would.
async function startLine(line) {
  await page.evaluate((text) => {
    document.getElementById('line').value = text;
    window.ondra.runLine(text);
  }, line);
}

async function runLine(line) {
  await startLine(line);
  return ended();
}

async function paneText() {
  return page.evaluate(() => window.ondra.pane.textContent);
}

// The canvas at its 640 by 200 emulated pixels, as PBM rows.
const canvasRows = () => canvasRowsOf(page);

// Waits until a live run shows frames and then until its picture holds
// still over a few frames; returns that picture.
async function steadyPicture() {
  let before = await canvasRows();
  for (let tries = 0; tries < 50; tries++) {
    const frames = await page.evaluate(() => window.ondra.run.frames);
    await page.waitForFunction((n) => window.ondra.run.frames >= n + 3, { timeout: 5000 }, frames);
    const now = await canvasRows();
    if (now.equals(before)) return now;
    before = now;
  }
  throw new Error('the picture never held still');
}

async function liveRun(line) {
  await startLine(line);
  await page.waitForFunction(() => window.ondra.run.live && window.ondra.run.frames > 0, { timeout: 20000 });
  await page.focus('#screen');
}

// The native picture with the spin held still (Right from speed 1) at the
// azimuth index i, 0 to 71, then these keys, one a frame.
function heldWords(index, keys, words) {
  const pass = ((index - 22 + 72) % 72) + 1;
  const entries = [...Array(pass - 1).fill(''), 'right', ...keys];
  return [`--frames=${pass + keys.length + 1}`, `--keys=${entries.join(',')}`, ...words];
}

// Which azimuth index of the native program, spin held, shows this picture.
async function heldIndexOf(picture, keys, words) {
  const pictures = await Promise.all(
    Array.from({ length: 72 }, (_, i) => nativePicture(heldWords(i, keys, words), folder.dir)),
  );
  const found = pictures.findIndex((p) => p.equals(picture));
  assert.notEqual(found, -1, 'the picture is none of the native program\'s held still');
  return found;
}

// ===========================================================================
// The tests
// ===========================================================================

test('the canvas shows what the native program draws for the same command line and keys', async (t) => {
  const cases = [
    { name: 'the demo', words: [] },
    { name: 'keys one a frame', words: ['--frames=5', '--keys=up,left,pgup,,down', 'x*y'] },
    {
      name: 'switches, keys together',
      words: ['--frames=4', '--keys=end,pgdn+up,home', '/x1', '/y1.2', '/s2', 'min(2,sqrt(abs(1 - x^2-y^2)))'],
    },
    {
      name: 'a long turn',
      words: ['--frames=30', '--keys=right,right,right,pgup,pgup,pgup,up,up,up', 'sin(3*x)*cos(3*y)'],
    },
    { name: 'an extended key whose scan code is X', words: ['--frames=9', '--keys=,#0+#88', '/s3', 'atan(x*y*9)'] },
    { name: 'a start view, and keys from it', words: ['--frames=3', '--view=-45,30,2.5,-2', '--keys=up', 'x*y'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const want = await nativePicture(c.words, folder.dir);
      const code = await runLine(shellLine(['--output=shown.pbm', ...c.words]));
      assert.equal(code, 0, 'the file is downloaded, and the run ends as the program\'s');
      assert.equal(pixelsApart(await canvasRows(), want), 0);
    });
  }
  await t.test('the canvas as a window, unpaced, to a frame limit', async () => {
    const want = await nativePicture(['--frames=40', 'exp(-9*x^2)*cos(9*y)'], folder.dir);
    assert.equal(await runLine("--fps=0 --frames=40 'exp(-9*x^2)*cos(9*y)'"), 0);
    assert.equal(pixelsApart(await canvasRows(), want), 0);
  });
});

test('the console pane shows the text as a terminal does', async (t) => {
  // Lines end in CR LF, the report's end character shows as nothing.
  const asTerminal = (bytes) => bytes.toString('latin1').replace(/\0/g, '').replace(/\r\n/g, '\n');
  // The native program without a terminal needs a screen before it
  // compiles the expression: the file's, which shows no text. Its run that
  // ends without the file says so and exits 1; the page's run, without
  // --output, has the console's status of the same end.
  const consoleCode = (native) =>
    native.code === 1 && native.stderr.toString().includes(' not written: ') ? 0 : native.code;
  const tooLong = Array(140).fill('x').join('+');
  for (const words of [['/?'], ['2*)'], ['SIN(X))'], ['x#y'], ['x + '], ['/q', 'x'], ['--frames=0'], [tooLong]]) {
    await t.test(words.join(' '), async () => {
      const native = await runNative(['--output=unused.pbm', ...words], folder.dir);
      assert.equal(await runLine(shellLine(words)), consoleCode(native));
      assert.equal(await paneText(), asTerminal(native.stdout));
    });
  }
  await t.test('a line longer than the pane wraps at its 80 columns', async () => {
    // The report of an expression of 123 characters: the expression and
    // the marker under its fault, each over 80 columns.
    const words = [`${Array(60).fill('x').join('+')})`];
    const native = await runNative(['--output=unused.pbm', ...words], folder.dir);
    const wrapped = asTerminal(native.stdout)
      .split('\n')
      .map((line) => line.match(/.{1,80}/g)?.join('\n') ?? '')
      .join('\n');
    assert.ok(wrapped.split('\n').length >= asTerminal(native.stdout).split('\n').length + 2);
    assert.equal(await runLine(shellLine(words)), consoleCode(native));
    assert.equal(await paneText(), wrapped);
  });
  await t.test('an expression too long to hold is refused, not cut', async () => {
    assert.equal(await runLine(`--fps=0 --frames=1 ${tooLong}`), 0);
    assert.match(await paneText(), /^Ondra v0\.1 {2}Halvard {2}April 91\nExpression too long\.\nUsage: ondra/);
    assert.equal(await page.evaluate(() => window.ondra.run.frames), 0);
  });
  await t.test('the countdown, written over itself with backspaces', async () => {
    await runLine('--frames=1');
    assert.equal(
      await paneText(),
      'Ondra v0.1  Halvard  April 91\n' +
        '/? for help.  Running demo F: 0.25*cos(28*x^2 + 20*y^2) / (9*x^2 + 6*y^2 + 1)\n' +
        'Computing F (   0 left).\n',
    );
  });
  await t.test('a runtime error ends the run, and the page takes the next one', async () => {
    assert.equal(await runLine('exp(x*2000)'), 205);
    // The console's line, then the host's word of what the number means.
    assert.match(await paneText(), /\nRuntime error 205\nondra: runtime error 205: a result overflowed\n$/);
    assert.equal(await runLine('--frames=2 x*y'), 0);
    assert.match(await paneText(), /Computing F \( {3}0 left\)\.\n$/);
  });
  await t.test('--output in a page', async () => {
    // The file is downloaded: the run ends as the program's does, without a note.
    assert.equal(await runLine('--output=spin.png x*y'), 0);
    assert.doesNotMatch(await paneText(), /ondra:/);
  });
  await t.test('--output in a page that ends before its picture says why', async () => {
    assert.equal(await runLine('--output=spin.png x+'), 1);
    assert.match(await paneText(), /\nondra: spin\.png not written: the expression could not be parsed\n$/);
    assert.equal(await runLine('--output=spin.png exp(x*2000)'), 205);
    assert.match(
      await paneText(),
      /\nRuntime error 205\nondra: runtime error 205: a result overflowed\nondra: spin\.png not written: a runtime error\n$/,
    );
  });
  await t.test('an unmatched quote', async () => {
    await page.evaluate(() => window.ondra.runLine('"sin(x)'));
    assert.equal(await paneText(), 'unmatched " in the command line\n');
  });
  await t.test('a NUL character, which would cut its word, runs nothing', async () => {
    await runLine('--frames=1 x*y');
    const made = await page.evaluate(() => window.instancesMade);
    for (const line of ['x\0+y', '/s2\0 x', "'x\0'", '--frames=1 x*y\0']) {
      const run = await page.evaluate((text) => window.ondra.runLine(text), line);
      assert.equal(run, null, JSON.stringify(line));
      assert.equal(await paneText(), 'a NUL character in the command line (no shell can pass one)\n');
      assert.equal(pixelsApart(await canvasRows(), Buffer.alloc(16000)), 0, 'nothing is drawn');
    }
    assert.equal(await page.evaluate(() => window.instancesMade), made);
  });
  await t.test('half a character in the field: Enter answers, and nothing runs', async () => {
    await runLine('--frames=1 x*y');
    const errors = [];
    const listen = (e) => errors.push(e.message);
    page.on('pageerror', listen);
    try {
      const made = await page.evaluate(() => window.instancesMade);
      await page.evaluate(() => {
        document.getElementById('line').value = '--frames=1 x\uD800*y';
      });
      await page.focus('#line');
      await page.keyboard.press('Enter');
      await page.waitForFunction(() => window.ondra.pane.textContent.startsWith('half'), { timeout: 5000 });
      assert.equal(await paneText(), 'half a character in the command line (a lone UTF-16 surrogate)\n');
      assert.equal(await page.evaluate(() => decodeURIComponent(location.hash.slice(1))), '--frames=1 x\uFFFD*y');
      assert.equal(await page.evaluate(() => window.instancesMade), made);
      assert.deepEqual(errors, []);
    } finally {
      page.off('pageerror', listen);
    }
  });
  await t.test('a command line too long for the module runs nothing', async () => {
    const made = await page.evaluate(() => window.instancesMade);
    for (const line of ['x'.repeat(6e6), 'x '.repeat(3e6), `--keys=${'a,'.repeat(3e6)} x`, 'é'.repeat(600000)]) {
      const run = await page.evaluate((text) => window.ondra.runLine(text), line);
      assert.equal(run, null, `${line.slice(0, 12)}... of ${line.length}`);
      assert.equal(await paneText(), 'the command line is too long for the page (1 MiB at most)\n');
    }
    assert.equal(await page.evaluate(() => window.instancesMade), made);
    // Less reaches the program, which refuses what it cannot hold.
    assert.equal(await runLine('x'.repeat(1e6)), 0);
    assert.match(await paneText(), /\nExpression too long\.\n/);
  });
});

test('runs started in one go: the newest shows its picture, and few instances are made', async (t) => {
  const want = await nativePicture(['--frames=3', '/s2', 'x*y'], folder.dir);
  const text = 'Ondra v0.1  Halvard  April 91\nComputing F (   0 left).\n';
  for (const c of [
    { name: 'from an ended run', before: "--frames=1 'x'" },
    { name: 'from a live run', before: '--fps=50 sin(3*x)' },
  ]) {
    await t.test(c.name, async () => {
      await startLine(c.before);
      await page.waitForFunction(() => window.ondra.run.frames > 0);
      const made = await page.evaluate(() => window.instancesMade);
      await page.evaluate(() => {
        for (let i = 0; i < 199; i++) window.ondra.runLine(`--fps=0 /s${1 + i / 100} sin(x*y)`);
        window.ondra.runLine('--fps=0 --frames=3 /s2 x*y');
      });
      assert.equal(await ended(), 0);
      assert.equal(await paneText(), text);
      assert.equal(pixelsApart(await canvasRows(), want), 0);
      const count = (await page.evaluate(() => window.instancesMade)) - made;
      assert.ok(count >= 1 && count <= 2, `${count} instances made for 200 runs`);
    });
  }
  await t.test('one after another while each is being made', async () => {
    await runLine("--frames=1 'x'");
    const made = await page.evaluate(() => window.instancesMade);
    try {
      // An instance takes 100 ms; a run comes every 5 ms or so.
      await page.evaluate(async () => {
        window.instanceDelay = 100;
        for (let i = 0; i < 20; i++) {
          window.ondra.runLine(`--fps=0 /s${1 + i / 100} sin(x*y)`);
          await new Promise((resolve) => setTimeout(resolve, 5));
        }
        window.ondra.runLine('--fps=0 --frames=3 /s2 x*y');
      });
      assert.equal(await ended(), 0);
    } finally {
      await page.evaluate(() => {
        window.instanceDelay = 0;
      });
    }
    assert.equal(await paneText(), text);
    assert.equal(pixelsApart(await canvasRows(), want), 0);
    const count = (await page.evaluate(() => window.instancesMade)) - made;
    assert.ok(count >= 1 && count <= 4, `${count} instances made for 21 runs`);
  });
  await t.test('one after another, each left at its first frame', async () => {
    const made = await page.evaluate(() => window.instancesMade);
    for (let i = 0; i < 40; i++) {
      await startLine(`--fps=50 /s${1 + i / 10} x*y`);
      await page.waitForFunction(() => window.ondra.run.frames > 0);
    }
    await startLine('--fps=0 --frames=3 /s2 x*y');
    assert.equal(await ended(), 0);
    assert.equal(pixelsApart(await canvasRows(), want), 0);
    assert.equal((await page.evaluate(() => window.instancesMade)) - made, 41);
  });
});

test('the address holds the command line, and a link reproduces its run', async () => {
  const words = ['--output=x.pbm', '--frames=6', '--keys=up,up,left', '/s2', 'sin(3*x) * cos(3*y)'];
  const line = '--output=x.pbm --frames=6 --keys=up,up,left /s2 "sin(3*x) * cos(3*y)"';
  const want = await nativePicture(words.slice(1), folder.dir);
  await page.goto(`${server.url}index.html#${encodeURIComponent(line)}`);
  assert.equal(await ended(), 0);
  assert.equal(pixelsApart(await canvasRows(), want), 0);
  assert.equal(await page.$eval('#line', (field) => field.value), line);

  // The address follows what is typed.
  await page.click('#line', { clickCount: 3 });
  await page.keyboard.type('/s2 "x * y"');
  assert.equal(
    await page.evaluate(() => decodeURIComponent(location.hash.slice(1))),
    '/s2 "x * y"',
  );
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.ondra.run.frames > 0);
  assert.match(await paneText(), /^Ondra v0\.1 {2}Halvard {2}April 91\nComputing F/);

  // An empty fragment: the demo.
  await page.goto(`${server.url}index.html#`);
  await page.waitForFunction(() => window.ondra.run.frames > 0);
  assert.match(await paneText(), /\n\/\? for help\. {2}Running demo F: /);
});

test('keys on the canvas act as the PC keys', async (t) => {
  await t.test('the key bytes', async () => {
    const table = [
      ['Home', {}, [0, 71]],
      ['ArrowUp', {}, [0, 72]],
      ['PageUp', {}, [0, 73]],
      ['ArrowLeft', {}, [0, 75]],
      ['ArrowRight', {}, [0, 77]],
      ['End', {}, [0, 79]],
      ['ArrowDown', {}, [0, 80]],
      ['PageDown', {}, [0, 81]],
      ['F1', {}, [0, 59]],
      ['F10', {}, [0, 68]],
      ['F1', { shiftKey: true }, [0, 84]],
      ['F10', { shiftKey: true }, [0, 93]],
      ['Escape', {}, [27]],
      ['x', {}, [120]],
      [' ', {}, [32]],
      ['~', {}, [126]],
      ['X', { shiftKey: true }, [88]],
      ['c', { ctrlKey: true }, [3]],
      // Ctrl-Break: Pause with Ctrl, or Cancel where the system makes it so.
      ['Pause', { ctrlKey: true }, [3]],
      ['Cancel', { ctrlKey: true }, [3]],
      ['Pause', {}, null],
      ['é', {}, null],
      ['Shift', { shiftKey: true }, null],
    ];
    for (const [key, modifiers, bytes] of table)
      assert.deepEqual(await page.evaluate((k, m) => window.ondra.keyBytes(k, m), key, modifiers), bytes, key);
  });
  await t.test('elevation, exaggeration, the spin held, and Shift+F5 to end', async () => {
    const words = ['/s2', 'x*y'];
    await liveRun('--fps=50 /s2 x*y');
    for (const key of ['ArrowUp', 'ArrowUp', 'PageUp', 'ArrowRight']) {
      const frames = await page.evaluate(() => window.ondra.run.frames);
      await page.keyboard.press(key);
      await page.waitForFunction((n) => window.ondra.run.frames >= n + 2, {}, frames);
    }
    const held = await steadyPicture();
    await heldIndexOf(held, ['up', 'up', 'pgup'], words);
    await page.keyboard.down('Shift');
    await page.keyboard.press('F5');
    await page.keyboard.up('Shift');
    assert.equal(await ended(), 0);
    assert.ok((await canvasRows()).equals(held), 'the last picture stays');
  });
});

test('a drag turns the surface and raises the eye, the wheel exaggerates', async () => {
  const words = ['sin(3*x)*cos(3*y)'];
  await liveRun('--fps=50 sin(3*x)*cos(3*y)');
  await page.keyboard.press('ArrowRight'); // the spin held
  const start = await heldIndexOf(await steadyPicture(), [], words);

  const box = await page.$eval('#screen', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
  // 80 emulated pixels to the right: ten steps of the azimuth, the near side
  // following the pointer; then 8 rows down: the eye two steps lower.
  const x0 = box.x + box.width / 2;
  const y0 = box.y + box.height / 2;
  await page.mouse.move(x0, y0);
  await page.mouse.down();
  for (let i = 1; i <= 10; i++) await page.mouse.move(x0 + (i * 8 * box.width) / 640, y0);
  for (let i = 1; i <= 4; i++) await page.mouse.move(x0 + (80 * box.width) / 640, y0 + (i * 2 * box.height) / 200);
  await page.mouse.up();
  await page.mouse.wheel({ deltaY: -100 });
  const turned = await steadyPicture();
  const want = await nativePicture(heldWords((start - 10 + 72) % 72, ['down', 'down', 'pgup'], words), folder.dir);
  assert.equal(pixelsApart(turned, want), 0);
  await page.keyboard.press('Escape');
  assert.equal(await ended(), 0);
});

// The frames a second of a live run over two seconds of the page's clock,
// its first frames left out.
async function framesASecond() {
  return page.evaluate(async () => {
    await new Promise((resolve) => setTimeout(resolve, 300));
    const frames = window.ondra.run.frames;
    const start = performance.now();
    await new Promise((resolve) => setTimeout(resolve, 2000));
    return ((window.ondra.run.frames - frames) * 1000) / (performance.now() - start);
  });
}

test('--fps paces the canvas: the frames come at the rate asked for', async (t) => {
  // A refresh is a sixtieth of a second: the page's 40 would still show if
  // the frames went at each refresh, and be lost if a frame took two.
  // Unpaced, the frames do not wait for the refreshes at all.
  for (const [fps, least, most] of [
    [5, 4.5, 5.5],
    [40, 30, 42],
    [20, 16, 21],
    [0, 150, Infinity],
  ]) {
    await t.test(`--fps=${fps}`, async () => {
      await liveRun(`--fps=${fps} x*y`);
      const rate = await framesASecond();
      assert.ok(rate >= least && rate <= most, `${rate.toFixed(1)} frames a second`);
      await page.keyboard.press('Escape');
      assert.equal(await ended(), 0);
    });
  }
});

// With --output the canvas shows what the file would hold, the run's keys
// are its script's: it takes no focus, and what is typed or dragged on the
// canvas while it runs changes nothing.
test('an --output run is not a live one', async (t) => {
  // Three seconds at the pace of 20 frames a second: time enough to type.
  const words = ['--frames=60', '--keys=up,,pgup', '/s2', 'x*y'];
  const want = await nativePicture(words, folder.dir);
  const line = shellLine(['--output=run.pbm', ...words]);
  // The file is downloaded, and the run ends without a note.
  const note = /ondra:/;
  await t.test('the focus stays where it was', async () => {
    await page.evaluate(() => document.activeElement?.blur());
    await startLine(line);
    await page.waitForFunction(() => window.ondra.run.frames > 2, { timeout: 20000 });
    assert.equal(await page.evaluate(() => window.ondra.run.live), false);
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true, 'focus taken');
    assert.equal(await ended(), 0);
    assert.equal(await page.evaluate(() => document.activeElement === document.body), true, 'focus moved');
    assert.equal(pixelsApart(await canvasRows(), want), 0);
    assert.doesNotMatch(await paneText(), note);
  });
  await t.test('keys, drags and the wheel on the canvas go nowhere', async () => {
    await startLine(line);
    await page.waitForFunction(() => window.ondra.run.frames > 2, { timeout: 20000 });
    await page.focus('#screen');
    for (const key of ['ArrowLeft', 'PageDown', 'Home', 'x', 'Escape']) await page.keyboard.press(key);
    await page.keyboard.down('Control');
    await page.keyboard.press('c');
    await page.keyboard.up('Control');
    const box = await page.$eval('#screen', (c) => {
      const r = c.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await page.mouse.move(box.x, box.y);
    await page.mouse.down();
    for (let i = 1; i <= 10; i++) await page.mouse.move(box.x + i * 20, box.y + i * 10);
    await page.mouse.up();
    await page.mouse.wheel({ deltaY: -300 });
    assert.ok((await page.evaluate(() => window.ondra.run.code)) === null, 'the keys came too late');
    assert.equal(await ended(), 0);
    assert.equal(await page.evaluate(() => window.ondra.run.frames), 60);
    assert.equal(pixelsApart(await canvasRows(), want), 0);
    assert.doesNotMatch(await paneText(), note);
  });
});

test('the state says that a run goes on, and how it ended; Ctrl-C on the canvas is the break', async () => {
  const state = () => page.$eval('#state', (output) => output.textContent);
  await liveRun('--fps=20 x*y');
  assert.equal(await state(), 'running');
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  assert.equal(await ended(), 255);
  assert.equal(await state(), 'ended, status 255');
  assert.match(await paneText(), /\^C\n$/);
  assert.equal(await runLine('--frames=1 x*y'), 0);
  assert.equal(await state(), 'ended, status 0');
});

// The status line of the native program after these keys, one a frame.
async function statusAfter(keys, words) {
  const picture = await nativePicture([`--frames=${keys.length + 1}`, `--keys=${keys.join(',')}`, ...words], folder.dir);
  return picture.subarray(192 * 80);
}

test('the wheel in lines, in pages, in pixels and as a pinch: a notch is a click', async () => {
  const words = ['x*y'];
  await liveRun('--fps=50 x*y');
  // A notch: 3 lines, 1 page, 100 pixels in two halves, a pinch's spread of
  // 10 (which comes with Ctrl); away from the user is PgUp, towards PgDn.
  const turns = [
    [{ deltaMode: 1, deltaY: -3 }, 'pgup'],
    [{ deltaMode: 2, deltaY: -1 }, 'pgup'],
    [{ deltaMode: 0, deltaY: -50 }, null],
    [{ deltaMode: 0, deltaY: -50 }, 'pgup'],
    [{ deltaMode: 0, deltaY: -10, ctrlKey: true }, 'pgup'],
    [{ deltaMode: 2, deltaY: 1 }, 'pgdn'],
    [{ deltaMode: 1, deltaY: 6 }, 'pgdn,pgdn'],
  ];
  const keys = [];
  for (const [wheel, steps] of turns) {
    await page.$eval('#screen', (canvas, init) => canvas.dispatchEvent(new WheelEvent('wheel', { ...init, cancelable: true })), wheel);
    if (steps !== null) keys.push(...steps.split(','));
    const want = await statusAfter(keys, words);
    let shown;
    for (let tries = 0; tries < 40; tries++) {
      shown = (await canvasRows()).subarray(192 * 80);
      if (shown.equals(want)) break;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(pixelsApart(shown, want), 0, `${JSON.stringify(wheel)}: not the status after ${keys.join(',')}`);
  }
  await page.keyboard.press('Escape');
  assert.equal(await ended(), 0);
});

// The canvas takes the largest whole factors of the monitor's shape (2 by 5,
// 3 by 7, in device pixels) that leave room below it for 12 lines of the
// console pane; where 2 by 5 has not that room, the 4:3 shape that has.
test('the canvas fits the page at whole factors', async (t) => {
  try {
    const header = await page.$eval('#command', (form) => form.getBoundingClientRect().height);
    const below = 12 * 17 + 24; // the pane's 12 lines and the margins
    const cases = [
      { name: '2 by 5 exactly', width: 1296, height: 1000, ratio: 1, css: [1280, 1000] },
      { name: 'a pixel short of 2 by 5', width: 1400, height: 999, ratio: 1, css: [1332, 999] },
      { name: 'a pixel narrow of 2 by 5', width: 1295, height: 1000, ratio: 1, css: [1279, 959.25] },
      { name: '3 by 7 exactly', width: 1936, height: 1400, ratio: 1, css: [1920, 1400] },
      { name: '2 by 5 on a display of 2 pixels a unit', width: 656, height: 500, ratio: 2, css: [640, 500] },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        await page.setViewport({ width: c.width, height: Math.ceil(header + below + c.height), deviceScaleFactor: c.ratio });
        await page.waitForFunction(
          (w) => Math.abs(window.ondra.canvas.getBoundingClientRect().width - w) < 0.01,
          { timeout: 5000 },
          c.css[0],
        ).catch(() => {});
        const box = await page.$eval('#screen', (canvas) => {
          const r = canvas.getBoundingClientRect();
          return [r.width, r.height];
        });
        assert.ok(Math.abs(box[0] - c.css[0]) < 0.01 && Math.abs(box[1] - c.css[1]) < 0.01, `${box} for ${c.css}`);
      });
    }
  } finally {
    await page.setViewport({ width: 1400, height: 1300 });
  }
});

// ===========================================================================
// The first minute: focus, fit, errors, pasted lines, examples, touch, motion
// ===========================================================================

// A page of its own at this viewport, open at this address; closed by the
// returned function.
async function freshPage(viewport, address = '') {
  const fresh = await browser.newPage();
  await fresh.setViewport(viewport);
  await fresh.goto(`${server.url}index.html${address}`);
  return fresh;
}

const Sizes = [
  { name: '1366 by 768', viewport: { width: 1366, height: 768 } },
  { name: '1920 by 1080', viewport: { width: 1920, height: 1080 } },
  {
    name: 'a phone, 390 by 844, touch',
    viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true },
  },
];

test('the field keeps the keys until the canvas is clicked, tapped or reached with Tab', async (t) => {
  const fresh = await freshPage({ width: 1366, height: 768 });
  try {
    await t.test('typing straight after the page opens runs what was typed', async () => {
      await fresh.waitForFunction(() => window.ondra.run?.live && window.ondra.run.frames > 2, { timeout: 20000 });
      assert.equal(await fresh.evaluate(() => document.activeElement.id), 'line');
      await fresh.keyboard.type('x*y');
      await fresh.keyboard.press('Enter');
      await fresh.waitForFunction(() => window.ondra.run.frames > 2, { timeout: 20000 });
      assert.deepEqual(await fresh.evaluate(() => window.ondra.run.words), ['x*y']);
      assert.match(await fresh.evaluate(() => window.ondra.pane.textContent), /^Ondra v0\.1 {2}Halvard {2}April 91\nComputing F/);
      assert.equal(await fresh.evaluate(() => document.activeElement.id), 'line', 'the run took the focus');
    });
    const ring = () =>
      fresh.evaluate(() => {
        const style = getComputedStyle(window.ondra.canvas);
        return document.activeElement === window.ondra.canvas && style.outlineStyle !== 'none' ? parseFloat(style.outlineWidth) : 0;
      });
    await t.test('a click gives the canvas the keys, and it shows a ring', async () => {
      assert.equal(await ring(), 0);
      await fresh.click('#screen');
      assert.ok((await ring()) >= 2, 'no ring on the clicked canvas');
      await fresh.keyboard.press('Escape');
      await fresh.waitForFunction(() => window.ondra.run.code !== null);
      assert.equal(await fresh.evaluate(() => window.ondra.run.code), 0);
      assert.equal(await fresh.evaluate(() => document.activeElement.id), 'line', 'the field is ready for the next line');
    });
    await t.test('Tab from the last example reaches the canvas', async () => {
      await fresh.focus('#examples button:last-of-type');
      await fresh.keyboard.press('Tab');
      assert.ok((await ring()) >= 2, 'Tab did not reach the canvas, or it shows no ring');
    });
  } finally {
    await fresh.close();
  }
});

// The canvas is the program's own fit (FitPicture, the window's too) of the
// room the page leaves it: the monitor's 4:3 within 5 %, and crisp pixels
// only at whole factors: where none fills the room (all three sizes) it is
// scaled smoothly, so that no stroke is one device pixel here and two there,
// from blocks of whole pixels as large as fit, so that only the last step
// is soft.
test('the canvas takes the fit of the window at the three sizes', async (t) => {
  for (const size of Sizes) {
    await t.test(size.name, async () => {
      const fresh = await freshPage(size.viewport);
      try {
        await fresh.waitForFunction(() => window.ondra.run?.frames > 2 && window.ondra.fitted.picture[0] > 0, { timeout: 20000 });
        const shown = await fresh.evaluate(() => {
          const box = window.ondra.canvas.getBoundingClientRect();
          const root = document.documentElement;
          const { room, picture, across } = window.ondra.fitted;
          return {
            ratio: devicePixelRatio,
            box: [box.width, box.height, box.left, box.right, box.bottom],
            room,
            picture,
            across,
            fit: window.ondra.fitPicture(room[0], room[1]),
            page: [root.scrollWidth, root.scrollHeight, innerWidth, innerHeight],
            rendering: getComputedStyle(window.ondra.canvas).imageRendering,
            blocks: [window.ondra.canvas.width, window.ondra.canvas.height],
          };
        });
        const { ratio, box, room, picture } = shown;
        assert.deepEqual(shown.fit, [picture[0], picture[1], shown.across], 'not the fit of the room');
        assert.ok(Math.abs(box[0] * ratio - picture[0]) < 0.02 && Math.abs(box[1] * ratio - picture[1]) < 0.02, `${box} for ${picture} at ${ratio}`);
        assert.ok(picture[0] <= room[0] && picture[1] <= room[1], `${picture} is larger than the room ${room}`);
        const across = picture[0] / 640;
        const down = picture[1] / 200;
        assert.ok(Math.abs(down / across / 2.4 - 1) <= 0.05, `${across} by ${down} is not the monitor's shape`);
        const whole = Number.isInteger(across) && Number.isInteger(down);
        assert.equal(shown.rendering, whole ? 'pixelated' : 'auto', `${across} by ${down} device pixels an emulated pixel`);
        assert.equal(shown.across > 0, whole);
        const blocks = whole ? [640, 200] : [640 * Math.max(1, Math.floor(across)), 200 * Math.max(1, Math.floor(down))];
        assert.deepEqual(shown.blocks, blocks, 'the blocks the canvas is drawn in before it is scaled');
        assert.ok(box[2] >= 0 && box[3] <= shown.page[2] && box[4] <= shown.page[3], `the canvas ${box} leaves the window`);
        assert.ok(shown.page[0] <= shown.page[2] && shown.page[1] <= shown.page[3], `the page is ${shown.page} with the canvas`);
      } finally {
        await fresh.close();
      }
    });
  }
});

// Between runs (the page opened at --version, which has ended) the fit
// answers as it does during one: a room of 2 by 5 gives 2 by 5, crisp.
test('the canvas is fitted between runs, crisp at whole factors', async () => {
  try {
    await page.goto(`${server.url}index.html#--version`);
    await ended();
    const header = await page.$eval('#command', (form) => form.getBoundingClientRect().height);
    await page.setViewport({ width: 1296, height: Math.ceil(header + 12 * 17 + 24 + 1000) });
    await page.waitForFunction(() => window.ondra.canvas.getBoundingClientRect().width === 1280, { timeout: 5000 }).catch(() => {});
    const shown = await page.$eval('#screen', (c) => [c.getBoundingClientRect().width, c.getBoundingClientRect().height, getComputedStyle(c).imageRendering]);
    assert.deepEqual(shown, [1280, 1000, 'pixelated']);
    await page.setViewport({ width: 1295, height: Math.ceil(header + 12 * 17 + 24 + 1000) });
    await page.waitForFunction(() => window.ondra.canvas.getBoundingClientRect().width === 1279, { timeout: 5000 }).catch(() => {});
    const smooth = await page.$eval('#screen', (c) => [c.getBoundingClientRect().width, getComputedStyle(c).imageRendering]);
    assert.deepEqual(smooth, [1279, 'auto']);
  } finally {
    await page.setViewport({ width: 1400, height: 1300 });
  }
});

test('the page fits its window without scrolling, the pane scrolling inside', async (t) => {
  for (const size of Sizes) {
    await t.test(size.name, async () => {
      const fresh = await freshPage(size.viewport);
      try {
        const fits = () =>
          fresh.evaluate(() => {
            const root = document.documentElement;
            const boxes = ['#command', '#screen', '#keys', '#console'].map((s) => document.querySelector(s).getBoundingClientRect());
            return {
              page: [root.scrollWidth, root.scrollHeight, innerWidth, innerHeight],
              inside: boxes.every((b) => b.left >= 0 && b.right <= innerWidth && b.bottom <= innerHeight),
            };
          });
        const check = async (what) => {
          const { page: p, inside } = await fits();
          assert.ok(p[0] <= p[2] && p[1] <= p[3], `${what}: the page is ${p[0]} by ${p[1]} in ${p[2]} by ${p[3]}`);
          assert.ok(inside, `${what}: a part lies outside the window`);
        };
        await fresh.waitForFunction(() => window.ondra.run?.frames > 2, { timeout: 20000 });
        await check('the demo');
        // The help pages: taller than the room, they scroll inside the pane.
        await fresh.evaluate(() => window.ondra.runLine('/?'));
        await fresh.waitForFunction(() => window.ondra.run.code !== null, { timeout: 20000 });
        await check('the help pages');
        assert.ok(await fresh.$eval('#console', (p) => p.scrollHeight > p.clientHeight + 50), 'the pane is as tall as the help');
        await fresh.evaluate(() => window.ondra.runLine('sin(3*x) + )'));
        await fresh.waitForFunction(() => !document.getElementById('message').hidden, { timeout: 20000 });
        await check('a parse error');
        // Short text: the pane is no taller than its lines.
        await fresh.evaluate(() => window.ondra.runLine('--version'));
        await fresh.waitForFunction(() => window.ondra.run.code !== null, { timeout: 20000 });
        assert.ok(await fresh.$eval('#console', (p) => p.clientHeight < 3 * 17 + 10), 'the pane is taller than its text');
        assert.equal(await fresh.$eval('#console', (p) => p.getAttribute('aria-live')), 'polite');
      } finally {
        await fresh.close();
      }
    });
  }
});

test('a parse error is the message beside the field, over the last good picture', async () => {
  const want = await nativePicture(['--frames=1', 'x*y'], folder.dir);
  assert.equal(await runLine('--frames=1 x*y'), 0);
  const state = () => page.$eval('#state', (output) => output.textContent);
  const message = () =>
    page.$eval('#message', (m) => ({ text: m.textContent, shown: !m.hidden, top: m.getBoundingClientRect().top }));
  for (const words of [['2*)'], ['sin(3*x'], ['/s2', 'foo(x)']]) {
    // The native run writes to a file, so it ends with 1 (the file not
    // written); the page's run has no file, and keeps the console's 0.
    const native = await runNative(['--output=unused.pbm', ...words], folder.dir);
    assert.equal(native.code, 1);
    assert.equal(await runLine(shellLine(words)), 0);
    const report = native.stdout.toString('latin1').replace(/\0/g, '').replace(/\r\n/g, '\n');
    const shown = await message();
    assert.ok(shown.shown, `${words}: no message`);
    assert.equal(shown.text, report.slice(report.indexOf("Can't parse")).trimEnd());
    assert.match(shown.text, /\n +\\_\S/, 'the mark under the fault');
    assert.ok(shown.top < (await page.$eval('#screen', (c) => c.getBoundingClientRect().top)), 'the message is below the picture');
    assert.equal(await state(), 'parse error, not drawn');
    assert.equal(await page.$eval('#line', (f) => f.getAttribute('aria-invalid')), 'true');
    assert.equal(pixelsApart(await canvasRows(), want), 0, 'the last good picture is gone');
  }
  // The next good run takes the message away.
  assert.equal(await runLine('--frames=1 x*y'), 0);
  assert.equal((await message()).shown, false);
  assert.equal(await state(), 'ended, status 0');
  assert.equal(await page.$eval('#line', (f) => f.hasAttribute('aria-invalid')), false);
});

test('a command line copied with the program\'s name runs as without it', async (t) => {
  for (const words of [['--frames=1', 'sin(3*x)'], ['--frames=2', '/s2', 'sin(3*x)*cos(3*y)']]) {
    await t.test(words.join(' '), async () => {
      const want = await nativePicture(words, folder.dir);
      assert.equal(await runLine(`ondra ${shellLine(words)}`), 0);
      assert.deepEqual(await page.evaluate(() => window.ondra.run.words), words);
      assert.equal(pixelsApart(await canvasRows(), want), 0);
    });
  }
  await t.test('the README\'s line, typed into the field', async () => {
    await page.click('#line', { clickCount: 3 });
    await page.keyboard.type('ondra "sin(3*x)"');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.ondra.run.frames > 0, { timeout: 20000 });
    assert.doesNotMatch(await paneText(), /Unknown function/);
    assert.deepEqual(await page.evaluate(() => window.ondra.run.words), ['sin(3*x)']);
  });
  await t.test('the name alone: the demo', async () => {
    await startLine('ondra');
    await page.waitForFunction(() => window.ondra.run.frames > 0, { timeout: 20000 });
    assert.match(await paneText(), /Running demo F: /);
  });
});

test('an example runs at once when clicked', async () => {
  const buttons = await page.$$eval('#examples button', (list) => list.map((b) => b.dataset.line));
  assert.ok(buttons.length >= 4 && buttons.includes(''), 'the demo among the examples');
  for (const [i, line] of buttons.entries()) {
    const before = await page.evaluate(() => window.ondra.run);
    await page.click(`#examples button:nth-of-type(${i + 1})`);
    await page.waitForFunction(() => window.ondra.run.frames > 0, { timeout: 20000 });
    assert.equal(await page.$eval('#line', (f) => f.value), line);
    assert.equal(await page.evaluate(() => decodeURIComponent(location.hash.slice(1))), line);
    const words = await page.evaluate((text) => window.ondra.splitWords(text).words, line);
    assert.deepEqual(await page.evaluate(() => window.ondra.run.words), words);
    assert.ok(await page.evaluate(() => window.ondra.run.live), `${line}: no live picture`);
    assert.doesNotMatch(await paneText(), /parse|Unknown|Usage/, line);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'line');
    assert.notEqual(before, null);
  }
  await page.focus('#screen');
  await page.keyboard.press('Escape');
  assert.equal(await ended(), 0);
});

test('on a touch screen the keys are buttons under the picture, and send the keys\' bytes', async (t) => {
  const shown = () => page.$eval('#pad', (pad) => pad.getBoundingClientRect().height > 0);
  try {
    await t.test('no buttons with a fine pointer', async () => {
      assert.equal(await shown(), false);
    });
    await page.setViewport(Sizes[2].viewport);
    await t.test('buttons with a coarse pointer, big enough for a thumb', async () => {
      assert.equal(await page.evaluate(() => matchMedia('(pointer: coarse)').matches), true);
      assert.equal(await shown(), true);
      const sizes = await page.$$eval('#pad button', (list) => list.map((b) => [b.offsetWidth, b.offsetHeight]));
      assert.equal(sizes.length, 9);
      for (const [w, h] of sizes) assert.ok(w >= 44 && h >= 44, `a button of ${w} by ${h}`);
      const canvasBottom = await page.$eval('#screen', (c) => c.getBoundingClientRect().bottom);
      assert.ok((await page.$eval('#pad', (p) => p.getBoundingClientRect().top)) >= canvasBottom, 'not under the picture');
    });
    await t.test('hold, the eye, the exaggeration and reset, then spin again and end', async () => {
      const words = ['sin(3*x)*cos(3*y)'];
      await startLine('--fps=50 sin(3*x)*cos(3*y)');
      await page.waitForFunction(() => window.ondra.run.live && window.ondra.run.frames > 2, { timeout: 20000 });
      const tap = async (key) => {
        const frames = await page.evaluate(() => window.ondra.run.frames);
        await page.tap(`#pad [data-key=${key}]`);
        await page.waitForFunction((n) => window.ondra.run.frames >= n + 3, {}, frames);
      };
      await tap('hold');
      const index = await heldIndexOf(await steadyPicture(), [], words);
      const keys = [];
      for (const [button, key] of [['up', 'up'], ['pgup', 'pgup'], ['down', 'down'], ['up', 'up'], ['pgdn', 'pgdn'], ['end', 'end']]) {
        await tap(button);
        keys.push(key);
        const want = await nativePicture(heldWords(index, keys, words), folder.dir);
        assert.equal(pixelsApart(await steadyPicture(), want), 0, `after ${keys.join(',')}`);
      }
      // Held, the middle button spins again: the picture moves.
      const held = await canvasRows();
      await tap('hold');
      await page.waitForFunction((n) => window.ondra.run.frames >= n + 3, {}, await page.evaluate(() => window.ondra.run.frames));
      assert.ok(!(await canvasRows()).equals(held), 'the spin did not start again');
      await page.tap('#pad [data-key=esc]');
      assert.equal(await ended(), 0);
    });
    // Spun faster or the other way, by the buttons or after a hold, the
    // middle button holds the spin again.
    const [L, R, H] = ['75', '77', '71'];
    for (const [taps, scans] of [
      [['left', 'left', 'hold'], [L, L, R, R, R]],
      [['hold', 'right', 'hold'], [R, R, L]],
      [['hold', 'hold', 'right', 'right', 'hold'], [R, H, R, R, L]],
    ]) {
      await t.test(taps.join(', '), async () => {
        const words = ['x*y'];
        await startLine('--fps=50 x*y');
        await page.waitForFunction(() => window.ondra.run.live && window.ondra.run.frames > 2, { timeout: 20000 });
        // The extended keys that reach the run, by their scan codes.
        await page.evaluate(() => {
          const run = window.ondra.run;
          const next = run.page.nextKey;
          window.scansTaken = [];
          let extended = false;
          run.page.nextKey = () => {
            const key = next();
            if (extended) window.scansTaken.push(String(key));
            extended = key === 0;
            return key;
          };
        });
        for (const key of taps) {
          const frames = await page.evaluate(() => window.ondra.run.frames);
          await page.tap(`#pad [data-key=${key}]`);
          await page.waitForFunction((n) => window.ondra.run.frames >= n + 4, {}, frames);
        }
        // The hold's keys go one a frame: all of them, and no more.
        await page
          .waitForFunction((n) => window.scansTaken.length >= n, { timeout: 3000 }, scans.length)
          .catch(() => {});
        await new Promise((resolve) => setTimeout(resolve, 200));
        assert.deepEqual(await page.evaluate(() => window.scansTaken), scans);
        await heldIndexOf(await steadyPicture(), [], words);
        assert.equal(await page.$eval('#pad [data-key=hold]', (b) => b.textContent), 'spin');
        await page.tap('#pad [data-key=esc]');
        assert.equal(await ended(), 0);
      });
    }
  } finally {
    await page.setViewport({ width: 1400, height: 1300 });
  }
});

test('with less motion asked for, every run starts held still', async (t) => {
  const words = ['sin(3*x)*cos(3*y)'];
  // The first frame is drawn at the azimuth index 22 (110 degrees).
  const want = await nativePicture(heldWords(22, [], words), folder.dir);
  const demo = await nativePicture(heldWords(22, [], []), folder.dir);
  await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  try {
    await t.test('a run', async () => {
      await liveRun('--fps=50 sin(3*x)*cos(3*y)');
      await page.waitForFunction(() => window.ondra.run.frames > 10);
      assert.equal(pixelsApart(await steadyPicture(), want), 0);
      // The spin is a key away.
      const held = await canvasRows();
      await page.keyboard.press('Home');
      await page.waitForFunction((n) => window.ondra.run.frames >= n + 3, {}, await page.evaluate(() => window.ondra.run.frames));
      assert.ok(!(await canvasRows()).equals(held), 'Home did not start the spin');
      await page.keyboard.press('Escape');
      assert.equal(await ended(), 0);
    });
    await t.test('the demo, as the page opens', async () => {
      await page.goto(`${server.url}index.html`);
      await page.waitForFunction(() => window.ondra.run?.frames > 10, { timeout: 20000 });
      assert.equal(pixelsApart(await steadyPicture(), demo), 0);
    });
  } finally {
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'no-preference' }]);
  }
});

// The contrast of two colours of CSS (rgb or rgba, the alpha left out), as
// the relative luminance of each defines it.
function contrast(a, b) {
  const luminance = (colour) => {
    const [r, g, b] = colour.match(/[\d.]+/g).slice(0, 3).map((v) => {
      const c = Number(v) / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [x, y] = [luminance(a), luminance(b)].sort((p, q) => q - p);
  return (x + 0.05) / (y + 0.05);
}

test('the focus ring and the field\'s border stand out, the field has a label, the keys are in the text', async () => {
  await page.goto(`${server.url}index.html#--version`);
  await ended();
  await page.focus('#screen');
  const colours = await page.evaluate(() => {
    const of = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
    return {
      page: of('body', 'backgroundColor'),
      field: of('#line', 'backgroundColor'),
      border: of('#line', 'borderTopColor'),
      ring: of('#screen', 'outlineColor'),
      picture: of('#screen', 'backgroundColor'),
    };
  });
  for (const [what, a, b] of [
    ['the field\'s border on the page', colours.border, colours.page],
    ['the field\'s border on the field', colours.border, colours.field],
    ['the ring on the page', colours.ring, colours.page],
    ['the ring on the picture', colours.ring, colours.picture],
  ])
    assert.ok(contrast(a, b) >= 3, `${what}: ${contrast(a, b).toFixed(2)} to 1`);
  assert.equal(await page.$eval('#line', (f) => [...f.labels].map((l) => l.textContent.trim()).join()), 'Command line');
  const keys = await page.$eval('#keys', (p) => (p.offsetHeight > 0 ? p.textContent : ''));
  for (const key of ['←', '→', '↑', '↓', 'Home', 'End', 'PgUp', 'PgDn', 'Esc']) assert.ok(keys.includes(key), key);
});

// A screen reader hears the pane once a run has said what it has to say: it
// is busy while a run is being made and computes, and never left busy.
test('the pane is a live region, busy only while a run computes', async () => {
  const busy = () => page.$eval('#console', (p) => [p.getAttribute('aria-live'), p.getAttribute('aria-busy')]);
  try {
    await page.evaluate(() => {
      window.instanceDelay = 300;
    });
    await startLine('--frames=1 x*y');
    assert.deepEqual(await busy(), ['polite', 'true']);
    // A line the page refuses, while the run before is still being made.
    await page.evaluate(() => window.ondra.runLine('"x'));
    assert.deepEqual(await busy(), ['polite', 'false']);
    await startLine('2*)');
    assert.deepEqual(await busy(), ['polite', 'true']);
    await ended();
    assert.deepEqual(await busy(), ['polite', 'false']);
  } finally {
    await page.evaluate(() => {
      window.instanceDelay = 0;
    });
  }
});

// ===========================================================================
// A link to the very view
// ===========================================================================

// The command line in the address, as the page reads it back.
async function addressLine(from = page) {
  return from.evaluate(() => decodeURIComponent(location.hash.slice(1)));
}

// Waits until the address holds a --view that matches, and returns its line.
async function addressWithView(pattern, from = page) {
  await from.waitForFunction(
    (source) => new RegExp(source).test(decodeURIComponent(location.hash.slice(1))),
    { timeout: 5000 },
    pattern.source,
  );
  return addressLine(from);
}

// The words of a line as the page splits them.
async function wordsOf(line) {
  return page.evaluate((text) => window.ondra.splitWords(text).words, line);
}

test('the --view of the address: the word, its place in the line, the spin held', async (t) => {
  await t.test('the four numbers as --view writes them', async () => {
    const table = [
      [[22, 20, 10, 1], '--view=110,20,1.0,1'],
      [[71, 60, 95, -3], '--view=355,60,9.5,-3'],
      [[0, 5, 1, 0], '--view=0,5,0.1,0'],
      [[36, 45, 15, 3], '--view=180,45,1.5,3'],
    ];
    for (const [view, word] of table) assert.equal(await page.evaluate((v) => window.ondra.viewWord(v), view), word);
  });
  await t.test('the view takes the place of one given, else stands first', async () => {
    const W = '--view=5,25,2.0,0';
    const table = [
      ['x*y', `${W} x*y`],
      ['', W],
      ['ondra x*y', `ondra ${W} x*y`],
      ['ondra', `ondra ${W}`],
      ['--fps=50 --view=5 /s2 "x * y"', `--fps=50 ${W} /s2 "x * y"`],
      ['--view=5 --fps=50 --view=10,30  "x * y"', `${W} --fps=50  "x * y"`],
      ["'--view=5' x*y", `${W} x*y`],
      // Not long options: after "--", and after a switch.
      ['-- --view=5', `${W} -- --view=5`],
      ['/s2 --view=5', `${W} /s2 --view=5`],
    ];
    for (const [line, want] of table)
      assert.equal(await page.evaluate((l, w) => window.ondra.lineWithView(l, w), line, W), want, line);
  });
  await t.test('less motion: the speed 0, the other fields as given', async () => {
    const table = [
      ['x*y', '--view=110,20,1.0,0 x*y'],
      ['', '--view=110,20,1.0,0'],
      ['--view=30 x*y', '--view=30,20,1.0,0 x*y'],
      ['--fps=9 --view=-30,40,2.5,3 x', '--fps=9 --view=-30,40,2.5,0 x'],
      ['--view=5 --view=30,35 x', '--view=30,35,1.0,0 x'],
      // A file's run keeps its keys, a --view refused keeps its message.
      ['--output=a.png --keys=up x*y', '--output=a.png --keys=up x*y'],
      ['--view=1,2,3,4,5 x', '--view=1,2,3,4,5 x'],
      ['--view=,5 x', '--view=,5 x'],
    ];
    for (const [line, want] of table) assert.equal(await page.evaluate((l) => window.ondra.heldLine(l), line), want, line);
  });
});

test('after keys and a drag the address holds the view, and opens the same picture', async () => {
  const history = await page.evaluate(() => history.length);
  await liveRun('--fps=50 /s2 x*y');
  const before = await addressLine();
  for (const key of ['ArrowRight', 'ArrowUp', 'ArrowUp', 'PageUp', 'PageUp']) {
    const frames = await page.evaluate(() => window.ondra.run.frames);
    await page.keyboard.press(key);
    await page.waitForFunction((n) => window.ondra.run.frames >= n + 2, {}, frames);
  }
  // Three steps of the azimuth with the pointer.
  const box = await page.$eval('#screen', (c) => {
    const r = c.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width };
  });
  await page.mouse.move(box.x + 100, box.y + 50);
  await page.mouse.down();
  for (let i = 1; i <= 3; i++) await page.mouse.move(box.x + 100 + (i * 8 * box.width) / 640, box.y + 50);
  await page.mouse.up();
  const shown = await steadyPicture();
  const line = await addressWithView(/^--view=\d+,30,2\.0,0 --fps=50 \/s2 x\*y$/);
  assert.notEqual(line, before);
  assert.equal(await page.evaluate(() => history.length), history, 'the address made entries in the history');
  assert.equal(await page.$eval('#line', (f) => f.value), '--fps=50 /s2 x*y', 'the field keeps what was typed');

  // The azimuth turned by the drag, from the start's 110 degrees.
  const azimuth = Number(/^--view=(\d+),/.exec(line)[1]);
  assert.ok(azimuth !== 110 && azimuth % 5 === 0 && azimuth < 360, line);
  // The native program draws it from the address's words as its first frame.
  const words = (await wordsOf(line)).filter((w) => !w.startsWith('--fps='));
  assert.equal(pixelsApart(shown, await nativePicture(words, folder.dir)), 0);
  // And a fresh page opened at the address shows it.
  const hash = await page.evaluate(() => location.hash);
  const fresh = await freshPage({ width: 1400, height: 1300 }, hash);
  try {
    await fresh.waitForFunction(() => window.ondra.run?.frames > 3, { timeout: 20000 });
    assert.equal(pixelsApart(await canvasRowsOf(fresh), shown), 0);
    assert.equal(await addressLine(fresh), line);
  } finally {
    await fresh.close();
  }
  await page.keyboard.press('Escape');
  assert.equal(await ended(), 0);
});

test('Copy link copies the link to the picture shown, or shows it selected', async (t) => {
  const context = browser.defaultBrowserContext();
  await context.overridePermissions(server.url.replace(/\/$/, ''), [
    'clipboard-read',
    'clipboard-write',
    'clipboard-sanitized-write',
  ]);
  // The clipboard is for the page that has the focus.
  await page.bringToFront();
  try {
    await t.test('a spinning run: its view and speed', async () => {
      await liveRun('--fps=50 sin(3*x)*cos(3*y)');
      await page.waitForFunction(() => window.ondra.run.frames > 5);
      await page.click('#copy');
      await page.waitForFunction(() => document.getElementById('copy').textContent === 'Link copied');
      const copied = await page.evaluate(() => navigator.clipboard.readText());
      assert.equal(copied, await page.evaluate(() => location.href));
      const line = decodeURIComponent(new URL(copied).hash.slice(1));
      assert.match(line, /^--view=\d+,20,1\.0,1 --fps=50 sin\(3\*x\)\*cos\(3\*y\)$/);
      assert.equal(await page.$eval('#link', (f) => f.hidden), true);
    });
    await t.test('the spin held: the picture on the screen', async () => {
      await page.focus('#screen');
      await page.keyboard.press('ArrowRight');
      const shown = await steadyPicture();
      await page.click('#copy');
      await page.waitForFunction(() => document.getElementById('copy').textContent === 'Link copied');
      const line = decodeURIComponent(new URL(await page.evaluate(() => navigator.clipboard.readText())).hash.slice(1));
      assert.match(line, /^--view=\d+,20,1\.0,0 /);
      const words = (await wordsOf(line)).filter((w) => !w.startsWith('--fps='));
      assert.equal(pixelsApart(shown, await nativePicture(words, folder.dir)), 0);
    });
    await t.test('no clipboard: the link selected', async () => {
      await page.evaluate(() => {
        navigator.clipboard.writeText = () => Promise.reject(new Error('refused'));
      });
      await page.click('#copy');
      await page.waitForFunction(() => !document.getElementById('link').hidden);
      const [value, selected, focused] = await page.$eval('#link', (f) => [
        f.value,
        f.value.slice(f.selectionStart, f.selectionEnd),
        document.activeElement === f,
      ]);
      assert.equal(value, await page.evaluate(() => location.href));
      assert.equal(selected, value);
      assert.ok(focused);
    });
  } finally {
    await context.clearPermissionOverrides();
    await page.keyboard.press('Escape');
    await page.reload();
    await ended().catch(() => {});
  }
});

test('with less motion asked for, a run starts from --view with the speed 0, and the address says so', async (t) => {
  await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  try {
    await t.test('a view given keeps its other fields', async () => {
      const want = await nativePicture(['--view=30,35', '--frames=30', '--keys=right', 'x*y'], folder.dir);
      await liveRun('--fps=50 --view=30,35 x*y');
      assert.deepEqual(await page.evaluate(() => window.ondra.run.words), ['--fps=50', '--view=30,35,1.0,0', 'x*y']);
      await page.waitForFunction(() => window.ondra.run.frames > 10);
      assert.equal(pixelsApart(await steadyPicture(), want), 0);
      assert.equal(await addressWithView(/--view=30,35,1\.0,0 /), '--fps=50 --view=30,35,1.0,0 x*y');
      // The spin is a key away, and the address follows it.
      await page.keyboard.press('Home');
      await addressWithView(/--view=\d+,35,1\.0,1 /);
      await page.keyboard.press('Escape');
      assert.equal(await ended(), 0);
    });
    await t.test('a file\'s run keeps its own keys', async () => {
      const words = ['--frames=6', '--keys=up,up,left', '/s2', 'x*y'];
      const want = await nativePicture(words, folder.dir);
      assert.equal(await runLine(`--output=x.pbm ${shellLine(words)}`), 0);
      assert.equal(pixelsApart(await canvasRows(), want), 0);
    });
  } finally {
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'no-preference' }]);
  }
});
