// The embedded picture (embed.html) in Debian's chromium, inside a host page
// of the test's own on another origin, in an iframe of 480 by 360 with room
// to scroll around it: the picture against the native program's, the wheel,
// the keys and touch left to the host page until the picture is clicked, the
// link to the full page, the program's reports in place of the picture, and
// reduced motion.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { canvasRows, launchBrowser, nativePicture, pageDir, privateFolder, runNative, serve } from './helpers.mjs';

let folder;
let embedServer;
let hostServer;
let browser;
let page;

// The host: a heading, the iframe, and a long page below it. The embed's
// address comes in the host's own fragment.
const hostPage = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>host</title><link rel="icon" href="data:,"></head>
<body style="margin:0; font: 16px sans-serif">
<h1 id="heading" style="height: 200px; margin: 0">An article</h1>
<iframe id="embed" title="Ondra" width="480" height="360" style="border: 0; display: block"></iframe>
<div style="height: 3000px">More of the article.</div>
<script>document.getElementById('embed').src = decodeURIComponent(location.hash.slice(1));</script>
</body></html>
`;

before(async () => {
  folder = privateFolder();
  const hostDir = path.join(folder.dir, 'host');
  mkdirSync(hostDir);
  writeFileSync(path.join(hostDir, 'index.html'), hostPage);
  embedServer = await serve(pageDir);
  hostServer = await serve(hostDir);
  browser = await launchBrowser(folder.dir);
  page = await browser.newPage();
  await page.setViewport({ width: 800, height: 700 });
});

after(async () => {
  await browser?.close();
  await embedServer?.close();
  await hostServer?.close();
  folder?.remove();
});

// ===========================================================================
// Driving the host page and its embed
// ===========================================================================

// The host page with the embed of this command line, loaded afresh (a new
// query each time: another fragment alone would not load it again);
// resolves with the embed's frame once its run is made.
let opened = 0;
async function open(line) {
  const embed = `${embedServer.url}embed.html#${encodeURIComponent(line)}`;
  await page.goto(`${hostServer.url}index.html?${opened++}#${encodeURIComponent(embed)}`);
  const handle = await page.waitForSelector('#embed');
  let frame = null;
  for (let tries = 0; frame === null && tries < 200; tries++) {
    frame = await handle.contentFrame();
    if (frame === null || !frame.url().startsWith(embedServer.url)) {
      frame = null;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
  }
  assert.notEqual(frame, null, 'the embed never loaded');
  await frame.waitForFunction(
    () => window.ondra !== undefined && (window.ondra.run !== null || !window.ondra.report.hidden),
    { timeout: 20000 },
  );
  return frame;
}

async function ended(frame) {
  await frame.waitForFunction(() => window.ondra.run && window.ondra.run.code !== null, { timeout: 20000 });
  return frame.evaluate(() => window.ondra.run.code);
}

async function shown(frame, count = 1) {
  await frame.waitForFunction((n) => window.ondra.run && window.ondra.run.frames >= n, { timeout: 20000 }, count);
}

const view = (frame) => frame.evaluate(() => window.ondra.run.view && [...window.ondra.run.view]);
const scrolled = () => page.evaluate(() => window.scrollY);

// Waits until the host page has stopped scrolling.
async function settled() {
  let at = await scrolled();
  for (let tries = 0; tries < 50; tries++) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = await scrolled();
    if (now === at) return;
    at = now;
  }
  throw new Error('the host page never stopped scrolling');
}

// The middle of the iframe in the host's viewport.
async function middle() {
  const box = await (await page.$('#embed')).boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// A click on the host's heading, away from the embed.
async function clickOutside() {
  const box = await (await page.$('#heading')).boundingBox();
  await page.mouse.click(box.x + 10, box.y + 10);
}

// Waits until the run has shown n more frames than it has now.
async function moreFrames(frame, n) {
  const frames = await frame.evaluate(() => window.ondra.run.frames);
  await frame.waitForFunction((k) => window.ondra.run.frames >= k, { timeout: 20000 }, frames + n);
}

// ===========================================================================
// The tests
// ===========================================================================

test('the embed shows what the native program draws for the same command line', async (t) => {
  const cases = [
    { name: 'a view of its own', words: ['--frames=3', '--view=200,35,1.5,2', 'sin(3*x)*cos(3*y)'] },
    { name: 'switches and the demo', words: ['--frames=2', '--view=45,10', '/s2', 'x*y'] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const frame = await open(c.words.join(' '));
      assert.equal(await ended(frame), 0);
      const want = await nativePicture(c.words, folder.dir);
      assert.equal((await canvasRows(frame)).equals(want), true, 'the canvas differs from the native picture');
    });
  }
});

test('the canvas is fitted to the iframe by the program\'s rule, with no field or console', async (t) => {
  const frame = await open('--view=100,20,1,0 x*y');
  await shown(frame, 2);
  // The frame as the host made it, then made bigger (room for 2 by 5 device
  // pixels an emulated one) and smaller by the host.
  for (const [width, height] of [
    [480, 360],
    [1300, 1010],
    [300, 170],
  ]) {
    await t.test(`${width} by ${height}`, async () => {
      await page.evaluate(
        (w, h) => Object.assign(document.getElementById('embed'), { width: w, height: h }),
        width,
        height,
      );
      const ratio = await frame.evaluate(() => window.devicePixelRatio);
      await frame.waitForFunction(
        (w, h) => window.ondra.fitted.room[0] === w && window.ondra.fitted.room[1] === h,
        { timeout: 5000 },
        width * ratio,
        height * ratio,
      );
      const fit = await frame.evaluate(() => {
        const canvas = window.ondra.canvas;
        const box = canvas.getBoundingClientRect();
        const { room, picture } = window.ondra.fitted;
        return {
          picture,
          shown: [box.width * window.devicePixelRatio, box.height * window.devicePixelRatio],
          rule: window.ondra.fitPicture(room[0], room[1]),
          rendering: getComputedStyle(canvas).imageRendering,
          fields: document.querySelectorAll('input, textarea, #console').length,
          scrolls: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
        };
      });
      assert.deepEqual(fit.picture, fit.rule.slice(0, 2));
      for (const i of [0, 1]) assert.ok(Math.abs(fit.shown[i] - fit.picture[i]) < 0.02, `${fit.shown} for ${fit.picture}`);
      // Whole factors crisp, else smooth.
      assert.equal(fit.rendering, fit.rule[2] > 0 ? 'pixelated' : 'auto');
      assert.equal(fit.fields, 0);
      // Nothing of its own to scroll.
      assert.deepEqual(fit.scrolls, [width, height]);
    });
  }
  await t.test('both kinds of fit are among the cases', async () => {
    const kinds = await frame.evaluate(() => [
      window.ondra.fitPicture(1300, 1010)[2] > 0,
      window.ondra.fitPicture(480, 360)[2] > 0,
    ]);
    assert.deepEqual(kinds, [true, false]);
  });
});

test('the wheel, the keys and touch stay the host page\'s until the picture is clicked', async (t) => {
  await t.test('the wheel scrolls the host page before a click, and turns the picture after it', async () => {
    const frame = await open('--view=110,20,1.0,0 x*y');
    await shown(frame, 2);
    const { x, y } = await middle();
    await page.mouse.move(x, y);
    const start = await view(frame);
    await page.mouse.wheel({ deltaY: 200 });
    await page.waitForFunction(() => window.scrollY > 0, { timeout: 5000 });
    await moreFrames(frame, 3);
    assert.deepEqual(await view(frame), start, 'the wheel before a click changed the picture');

    await settled();
    const { x: x2, y: y2 } = await middle();
    await page.mouse.click(x2, y2);
    const before = await scrolled();
    await page.mouse.wheel({ deltaY: -100 });
    await frame.waitForFunction((t0) => window.ondra.run.view[2] > t0, { timeout: 5000 }, start[2]);
    assert.equal(await scrolled(), before, 'the wheel over the picture scrolled the host page');

    // A click outside gives the wheel back.
    await clickOutside();
    const { x: x3, y: y3 } = await middle();
    await page.mouse.move(x3, y3);
    const now = await view(frame);
    const at = await scrolled();
    await page.mouse.wheel({ deltaY: 200 });
    await page.waitForFunction((s) => window.scrollY > s, { timeout: 5000 }, at);
    await moreFrames(frame, 3);
    assert.deepEqual(await view(frame), now);
  });

  await t.test('keys reach the picture only after a click, and it shows that it has them', async () => {
    const frame = await open('--view=110,20,1.0,0 x*y');
    await shown(frame, 2);
    const start = await view(frame);
    assert.equal(await frame.evaluate(() => document.activeElement === window.ondra.canvas), false);
    await page.keyboard.press('ArrowUp');
    await moreFrames(frame, 3);
    assert.deepEqual(await view(frame), start, 'a key before a click reached the picture');
    const ring = async () =>
      frame.evaluate(() => {
        const style = getComputedStyle(window.ondra.canvas);
        return { style: style.outlineStyle, width: parseFloat(style.outlineWidth), color: style.outlineColor };
      });
    assert.equal((await ring()).style, 'none');

    const { x, y } = await middle();
    await page.mouse.click(x, y);
    await page.keyboard.press('ArrowUp');
    await frame.waitForFunction((e) => window.ondra.run.view[1] === e + 5, { timeout: 5000 }, start[1]);
    const shownRing = await ring();
    assert.equal(shownRing.style, 'solid');
    assert.ok(shownRing.width >= 2, `a ring of ${shownRing.width} px`);
    assert.ok(contrast(rgb(shownRing.color), [0, 0, 0]) >= 3, `the ring's ${shownRing.color} against black`);

    await clickOutside();
    const now = await view(frame);
    await page.keyboard.press('ArrowUp');
    await moreFrames(frame, 3);
    assert.deepEqual(await view(frame), now, 'a key after a click outside reached the picture');
    assert.equal((await ring()).style, 'none');
  });

  await t.test('touch scrolls the host page until the picture is tapped', async () => {
    await page.setViewport({ width: 800, height: 700, hasTouch: true, isMobile: false });
    try {
      const frame = await open('--view=110,20,1.0,0 x*y');
      await shown(frame, 2);
      const drag = async (dy) => {
        const { x, y } = await middle();
        await page.touchscreen.touchStart(x, y);
        for (let i = 1; i <= 10; i++) await page.touchscreen.touchMove(x, y + (dy * i) / 10);
        await page.touchscreen.touchEnd();
      };
      const start = await view(frame);
      await drag(-150);
      await page.waitForFunction(() => window.scrollY > 0, { timeout: 5000 });
      await moreFrames(frame, 3);
      assert.deepEqual(await view(frame), start, 'a touch drag before a tap turned the picture');
      // A tap while the page still glides only stops it.
      await settled();
      const { x, y } = await middle();
      await page.touchscreen.tap(x, y);
      await frame.waitForFunction(() => document.activeElement === window.ondra.canvas, { timeout: 5000 });
      const at = await scrolled();
      await drag(-100);
      await frame.waitForFunction((e) => window.ondra.run.view[1] !== e, { timeout: 5000 }, start[1]);
      assert.equal(await scrolled(), at, 'a touch drag on the picture scrolled the host page');
    } finally {
      await page.setViewport({ width: 800, height: 700 });
    }
  });
});

// The relative luminance of an sRGB colour, and the contrast of two.
function luminance(rgbColour) {
  const [r, g, b] = rgbColour.map((c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

function contrast(a, b) {
  const [la, lb] = [luminance(a), luminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// "rgb(r, g, b)" or "rgba(r, g, b, a)" as [r, g, b, a].
function rgb(text) {
  const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
  return [r, g, b, a];
}

test('the link to the full page carries the line and the live view', async () => {
  const line = "--view=110,20,1.0,0 '/x1' sin(x)*y";
  const frame = await open(line);
  await shown(frame, 2);
  const { x, y } = await middle();
  await page.mouse.click(x, y);
  // One key a frame: keys that wait together are drained to one.
  await page.keyboard.press('ArrowUp');
  await frame.waitForFunction(() => window.ondra.run.view[1] === 25, { timeout: 5000 });
  await page.keyboard.press('PageUp');
  await frame.waitForFunction(() => window.ondra.run.view[2] > 10, { timeout: 5000 });
  await moreFrames(frame, 2);
  const link = await frame.evaluate(() => {
    const a = document.getElementById('full');
    const style = getComputedStyle(a);
    return { href: a.href, target: a.target, rel: a.rel, colour: style.color, ground: style.backgroundColor };
  });
  const [azimuth, elevation, tenths] = await view(frame);
  assert.equal(link.target, '_blank');
  assert.match(link.rel, /\bnoopener\b/);
  const address = new URL(link.href);
  assert.equal(`${address.origin}${address.pathname}`, `${embedServer.url}index.html`);
  assert.equal(
    decodeURIComponent(address.hash.slice(1)),
    `--view=${5 * azimuth},${elevation},${Math.trunc(tenths / 10)}.${tenths % 10},0 '/x1' sin(x)*y`,
  );
  // Readable over the picture's lit pixels too: the ground's alpha over white.
  const [r, g, b, alpha] = rgb(link.ground);
  const worst = [r, g, b].map((c) => c * alpha + 255 * (1 - alpha));
  assert.ok(contrast(rgb(link.colour), worst) >= 4.5, `${link.colour} on ${link.ground}`);

  // The full page opens on that line, view and all.
  const full = await browser.newPage();
  try {
    await full.setViewport({ width: 1000, height: 800 });
    await full.goto(link.href);
    await full.waitForFunction(() => window.ondra?.run?.frames > 0, { timeout: 20000 });
    const started = await full.evaluate(() => [...window.ondra.run.view]);
    assert.deepEqual(started, [azimuth, elevation, tenths, 0]);
  } finally {
    await full.close();
  }
});

test('the program\'s own reports take the place of the picture', async (t) => {
  const cases = [
    { name: 'a parse error shows the marked expression', line: 'sin(x)+*y' },
    { name: 'a runtime error shows its report', line: 'exp(x*2000)', runtime: true },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const frame = await open(c.line);
      const code = await ended(frame);
      const shownReport = await frame.evaluate(() => ({
        text: window.ondra.report.textContent,
        hidden: window.ondra.report.hidden,
        canvas: window.ondra.canvas.hidden,
      }));
      assert.equal(shownReport.hidden, false);
      assert.equal(shownReport.canvas, true, 'the canvas shows beside the report');
      // The native program's console, writing a file in place of a screen.
      const native = await runNative([`--output=${path.join(folder.dir, 'report.pbm')}`, c.line], folder.dir);
      // As a terminal shows it: no CR, and a NUL as nothing.
      const console = native.stdout.toString('latin1').replace(/[\r\0]/g, '');
      if (c.runtime) {
        assert.equal(code, 205);
        assert.equal(native.code, 205);
        assert.match(console, /\nRuntime error 205\n/);
        assert.match(shownReport.text, /^Runtime error 205\nondra: runtime error 205: a result overflowed$/);
      } else {
        const start = console.indexOf("Can't parse expression:");
        assert.ok(start >= 0, console);
        assert.equal(shownReport.text, console.slice(start).trimEnd());
        assert.match(shownReport.text, /\n {9}\\_Expected a factor\.$/);
      }
    });
  }
  await t.test('a line that no run can take says why', async () => {
    const frame = await open('"sin(x)');
    const text = await frame.evaluate(() => window.ondra.report.textContent);
    assert.equal(text, 'unmatched " in the command line');
  });
});

test('an ended run keeps its picture and starts again with a click or Enter', async () => {
  const frame = await open('--view=110,20,1.0,0 x*y');
  await shown(frame, 2);
  const { x, y } = await middle();
  await page.mouse.click(x, y);
  await moreFrames(frame, 2);
  const picture = await canvasRows(frame);
  await page.keyboard.press('Escape');
  assert.equal(await ended(frame), 0);
  assert.equal((await canvasRows(frame)).equals(picture), true, 'the last picture went');
  assert.equal(await frame.evaluate(() => document.getElementById('again').hidden), false);
  const again = async (act) => {
    await frame.evaluate(() => (window.endedRun = window.ondra.run));
    await act();
    await frame.waitForFunction(
      () => window.ondra.run !== window.endedRun && window.ondra.run.code === null && window.ondra.run.frames > 0,
      { timeout: 20000 },
    );
  };
  await again(() => page.keyboard.press('Enter'));
  assert.equal(await frame.evaluate(() => document.getElementById('again').hidden), true);
  await page.keyboard.press('Escape');
  await ended(frame);
  await again(() => page.mouse.click(x, y));
});

test('under a wish for less motion the embed starts held still', async () => {
  await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  try {
    const frame = await open('--view=200,35 x*y');
    await shown(frame, 2);
    const held = await view(frame);
    assert.deepEqual(held, [40, 35, 10, 0]);
    const picture = await canvasRows(frame);
    await moreFrames(frame, 4);
    assert.equal((await canvasRows(frame)).equals(picture), true, 'the picture moved');
    const href = await frame.evaluate(() => document.getElementById('full').href);
    assert.equal(decodeURIComponent(new URL(href).hash.slice(1)), '--view=200,35,1.0,0 x*y');
  } finally {
    await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'no-preference' }]);
  }
});
