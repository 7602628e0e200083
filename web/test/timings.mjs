// The page's timings in Debian's chromium (bench/NOTES.md):
//   node timings.mjs
// The first picture: from the start of the navigation to the first frame
// painted on the canvas (the mark "ondra-first-frame"), the median of loads
// of the demo. A frame: the demo unpaced (--fps=0) for many frames, the time
// spent in the module per frame (DrawMesh, the key step and ShowFrame with
// the copy that the page keeps), the time yielded to the page and the
// painting of the canvas left out; the median of several runs.
import { launchBrowser, pageDir, privateFolder, serve } from './helpers.mjs';

const loads = 15;
const frameRuns = 7;
const frames = 20000;

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

const folder = privateFolder();
const server = await serve(pageDir);
const browser = await launchBrowser(folder.dir);
try {
  const firsts = [];
  for (let i = 0; i < loads; i++) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1300 });
    await page.goto(`${server.url}index.html`);
    await page.waitForFunction(() => performance.getEntriesByName('ondra-first-frame').length > 0);
    firsts.push(await page.evaluate(() => performance.getEntriesByName('ondra-first-frame')[0].startTime));
    await page.close();
  }
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1300 });
  await page.goto(`${server.url}index.html#--version`);
  const perFrame = [];
  for (let i = 0; i < frameRuns; i++) {
    const line = `--fps=0 --frames=${frames}`;
    await page.evaluate((text) => window.ondra.runLine(text), line);
    await page.waitForFunction(() => window.ondra.run.code !== null, { timeout: 120000 });
    const run = await page.evaluate(() => {
      const r = window.ondra.run;
      return { frames: r.frames, busy: r.endedAt - r.firstShow - r.idleMs - r.paintMs };
    });
    perFrame.push((run.busy / (run.frames - 1)) * 1000);
  }
  console.log(`first picture: median ${median(firsts).toFixed(1)} ms of ${loads} loads ` +
    `(${Math.min(...firsts).toFixed(1)} to ${Math.max(...firsts).toFixed(1)})`);
  console.log(`demo frame, unpaced: median ${median(perFrame).toFixed(1)} µs of ${frameRuns} runs ` +
    `of ${frames} frames (${perFrame.map((f) => f.toFixed(1)).join(' ')})`);
} finally {
  await browser.close();
  await server.close();
  folder.remove();
}
