// What the full page (page.js) and the embedded picture (embed.js) both do
// with Ondra's module: the display memory onto a canvas, the canvas fitted
// by the program's own rule, the keys and the pointer on it, one instance of
// the module for a run, and the command line as the address carries it.
// Nothing here runs at import: each page makes what it needs of it.
import createOndra from './ondra.js';

// ===========================================================================
// What the pages share with the program, named as platform/platform.h names it
// ===========================================================================

// The display memory: 640 by 200 pixels, one bit each, bit 7 leftmost, in two
// interleaved banks: row y starts at 8192 * (y % 2) + 80 * (y / 2).
export const DisplayWidth = 640;
export const DisplayHeight = 200;
const DisplayRowBytes = DisplayWidth / 8;
const DisplayBankBytes = 8192;
export const DisplayBytes = 2 * DisplayBankBytes;

// The DisplayRowBytes bytes of pixel row y of a display memory.
function displayRow(display, y) {
  const start = DisplayBankBytes * (y & 1) + DisplayRowBytes * (y >> 1);
  return display.subarray(start, start + DisplayRowBytes);
}

// The codes the keys give: Esc as its ordinary byte, the extended keys by
// their PC scan codes (F1 to F10 are 59 to 68, Shift+F1 to Shift+F10 84 to 93).
export const EscKey = 27;
const ScanF1 = 59;
export const ScanHome = 71;
export const ScanUp = 72;
export const ScanPgUp = 73;
export const ScanLeft = 75;
export const ScanRight = 77;
export const ScanEnd = 79;
export const ScanDown = 80;
export const ScanPgDn = 81;
const ScanShiftF1 = 84;

// The module, fetched and compiled once; every run instantiates it afresh.
export function compileModule() {
  return WebAssembly.compileStreaming(fetch(new URL('ondra.wasm', import.meta.url)));
}

// ===========================================================================
// The command line: the words that a shell would make of it
// ===========================================================================

// Blanks split words; single quotes keep everything up to the next one;
// double quotes keep everything but a backslash before " \ $ or `; a
// backslash outside quotes keeps the next character.
// Each word's place in the line is kept too: spans[i] is [start, end).
export function splitWords(line) {
  const words = [];
  const spans = [];
  let word = null;
  let start = 0;
  let i = 0;
  while (i < line.length) {
    const c = line[i];
    if (c === ' ' || c === '\t' || c === '\n') {
      if (word !== null) {
        words.push(word);
        spans.push([start, i]);
      }
      word = null;
      i++;
      continue;
    }
    if (word === null) {
      word = '';
      start = i;
    }
    if (c === "'") {
      const end = line.indexOf("'", i + 1);
      if (end < 0) return { unmatched: "'" };
      word += line.slice(i + 1, end);
      i = end + 1;
    } else if (c === '"') {
      i++;
      while (i < line.length && line[i] !== '"') {
        if (line[i] === '\\' && i + 1 < line.length && '"\\$`'.includes(line[i + 1])) i++;
        word += line[i++];
      }
      if (i >= line.length) return { unmatched: '"' };
      i++;
    } else if (c === '\\') {
      if (i + 1 < line.length) word += line[i + 1];
      i += 2;
    } else {
      word += c;
      i++;
    }
  }
  if (word !== null) {
    words.push(word);
    spans.push([start, line.length]);
  }
  return { words, spans };
}

// The pages are the program: a command line copied with the program's name
// in front of it runs as it would in a shell.
export const ProgramName = 'ondra';

// The words are copied onto the module's stack of 5 MiB, which nothing
// guards: more would overwrite the module's own data. A megabyte, counting
// each word's end and its places in the module's lists, is far more than
// any run needs.
const MaxLineBytes = 1 << 20;
const encoder = new TextEncoder();

function fitsTheModule(words) {
  let bytes = 0;
  for (const word of words) {
    bytes += encoder.encode(word).length + 32;
    if (bytes > MaxLineBytes) return false;
  }
  return true;
}

// Why a command line is not run at all, or null when it can be.
export function refusalOf(line) {
  // A word reaches the core as a C string, which would end at a NUL: the
  // run would draw another function than the one asked for.
  if (line.includes('\0')) return 'a NUL character in the command line (no shell can pass one)';
  // Half of a UTF-16 pair alone (from a script: typing and the address give
  // none) is no character, and would reach the core as bytes of another.
  if (!line.isWellFormed()) return 'half a character in the command line (a lone UTF-16 surrogate)';
  const split = splitWords(line);
  if (split.unmatched) return `unmatched ${split.unmatched} in the command line`;
  if (!fitsTheModule(split.words)) return 'the command line is too long for the page (1 MiB at most)';
  return null;
}

// The words that a line, already found runnable, gives the module: the
// program's name, if it leads, is left off.
export function wordsOf(line) {
  const words = splitWords(line).words;
  if (words[0] === ProgramName) words.shift();
  return words;
}

// The console's report of an expression it cannot parse: its heading, the
// expression, and the mark under the fault with what was expected.
export function parseReport(text) {
  const start = text.indexOf("Can't parse expression:");
  if (start < 0) return null;
  return text.slice(start).replace(/\s+$/, '');
}

// ===========================================================================
// The address: PAGE.html#COMMAND-LINE
// ===========================================================================

// The command line that an address's fragment (without its #) carries.
export function lineOfFragment(fragment) {
  try {
    return decodeURIComponent(fragment);
  } catch {
    return fragment;
  }
}

// A command line as the address's fragment: percent-encoded, but for the
// signs that a fragment may hold as they are and that --view and the
// switches are made of, so that the address stays readable. A lone
// surrogate, which encodeURIComponent refuses with an exception, goes in as
// U+FFFD; the run refuses the line.
export function fragmentOf(line) {
  return encodeURIComponent(line.toWellFormed()).replace(/%(2C|3D|2F|3A|40|2B|24|3B)/g, (code) =>
    decodeURIComponent(code),
  );
}

// --view=AZIMUTH,ELEVATION,EXAGGERATION,SPEED as the program reads it, from
// the four numbers that the core gives with a frame: the azimuth index (5
// degrees a step), the elevation, the exaggeration in tenths, the speed.
export function viewWord([azimuthIndex, elevation, tenths, speed]) {
  return `--view=${5 * azimuthIndex},${elevation},${Math.trunc(tenths / 10)}.${tenths % 10},${speed}`;
}

// Where the long options of split's words stand: from the first word (the
// second after the program's name) up to the first word that is none.
function longOptions(words) {
  const first = words[0] === ProgramName ? 1 : 0;
  let end = first;
  while (end < words.length && words[end].startsWith('--') && words[end] !== '--') end++;
  return { first, end };
}

// The line with this word in the place of the --view words among its long
// options (the first one's place; the others go), else as the first of
// them. The rest of the line keeps the user's own text and quotes.
export function lineWithView(line, word) {
  const split = splitWords(line);
  if (split.unmatched) return line;
  const { words, spans } = split;
  const { first, end } = longOptions(words);
  const views = [];
  for (let i = first; i < end; i++) if (words[i].startsWith('--view=')) views.push(i);
  if (views.length === 0) {
    if (first === words.length) return words.length === 0 ? word : `${line.trimEnd()} ${word}`;
    const at = spans[first][0];
    return `${line.slice(0, at)}${word} ${line.slice(at)}`;
  }
  // Each later one goes with the blanks before it.
  let out = line;
  for (let k = views.length - 1; k > 0; k--) out = out.slice(0, spans[views[k] - 1][1]) + out.slice(spans[views[k]][1]);
  const [start, stop] = spans[views[0]];
  return out.slice(0, start) + word + out.slice(stop);
}

// The line with its spin held from the first frame: the speed of its --view
// (the last one, which the program takes) made 0, its other fields kept,
// the ones left off filled with the defaults. A file output's keys are its
// own, and a --view that the program refuses stays, for its message.
const DefaultView = ['110', '20', '1.0', '1'];

export function heldLine(line, split = splitWords(line)) {
  if (split.unmatched) return line;
  const { words } = split;
  const { first, end } = longOptions(words);
  let fields = [...DefaultView];
  for (let i = first; i < end; i++) {
    if (words[i].startsWith('--output=')) return line;
    if (words[i].startsWith('--view=')) {
      const given = words[i].slice('--view='.length).split(',');
      if (given.length > 4 || given.some((f) => f === '')) return line;
      fields = [...given, ...DefaultView.slice(given.length)];
    }
  }
  fields[3] = '0';
  return lineWithView(line, `--view=${fields.join(',')}`);
}

// ===========================================================================
// The canvas: 640 by 200 emulated pixels, scaled by the program's fit
// ===========================================================================

// What draws the display memory onto this canvas, and clears it. The
// emulated pixels are made on a canvas of their own, 640 by 200, and drawn
// onto this one as blocks of whole pixels (steps(across, down) sets their
// size), which the page then scales to the fitted size: crisp at whole
// factors, else smoothly from the largest blocks that fit, so that the
// smoothing spans the last step alone and the strokes stay sharp.
export function makePainter(canvas) {
  const context = canvas.getContext('2d', { alpha: false });
  const source = document.createElement('canvas');
  source.width = DisplayWidth;
  source.height = DisplayHeight;
  const sourceContext = source.getContext('2d', { alpha: false });
  const image = sourceContext.createImageData(DisplayWidth, DisplayHeight);
  const pixels = new Uint32Array(image.data.buffer);
  const Lit = 0xffffffff;
  const Dark = 0xff000000;
  let across = 1;
  let down = 1;
  function show() {
    sourceContext.putImageData(image, 0, 0);
    context.imageSmoothingEnabled = false;
    context.drawImage(source, 0, 0, canvas.width, canvas.height);
  }
  canvas.width = DisplayWidth;
  canvas.height = DisplayHeight;
  return {
    clear() {
      pixels.fill(Dark);
      show();
    },
    // The display memory, in its two interleaved banks, onto the canvas.
    paint(display) {
      for (let y = 0; y < DisplayHeight; y++) {
        const row = displayRow(display, y);
        let p = y * DisplayWidth;
        for (let b = 0; b < DisplayRowBytes; b++) {
          const byte = row[b];
          for (let mask = 0x80; mask !== 0; mask >>= 1) pixels[p++] = byte & mask ? Lit : Dark;
        }
      }
      show();
    },
    // Each emulated pixel a block of across by down pixels of the canvas.
    steps(a, d) {
      if (a === across && d === down) return;
      across = a;
      down = d;
      canvas.width = DisplayWidth * a;
      canvas.height = DisplayHeight * d;
      show();
    },
    // What the canvas shows at each emulated pixel, read back at the middle
    // of its block: 1 lit, 0 dark, row after row.
    emulated() {
      const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
      const lit = new Uint8Array(DisplayWidth * DisplayHeight);
      for (let y = 0; y < DisplayHeight; y++) {
        const row = y * down + (down >> 1);
        for (let x = 0; x < DisplayWidth; x++) {
          lit[y * DisplayWidth + x] = data[4 * (row * canvas.width + x * across + (across >> 1))] > 127 ? 1 : 0;
        }
      }
      return lit;
    },
  };
}

// The canvas is fitted as the window fits its picture, by the program's own
// rule (FitPicture), asked of an instance of the module that never runs its
// main: made once, as soon as the module is compiled, it answers before the
// first run and between runs. Resolves with that instance.
export function makeFitter(compiled) {
  return compiled.then((module) =>
    createOndra({
      noInitialRun: true,
      instantiateWasm(imports, success) {
        WebAssembly.instantiate(module, imports).then(success);
        return {};
      },
      print() {},
      printErr() {},
    }),
  );
}

// The fit of the picture to a room of device pixels: the canvas's size in
// device pixels, and the whole factor it is drawn at (0: smoothly scaled).
export function fitPicture(fitter, width, height) {
  return [
    fitter._OndraFitWidth(width, height),
    fitter._OndraFitHeight(width, height),
    fitter._OndraFitAcross(width, height),
  ];
}

// The canvas fitted to a room of device pixels at this pixel ratio: whole
// factors are drawn crisp; the largest 4:3, where none fills the room,
// smoothly from the painter's largest whole blocks inside it, so that every
// stroke has the same weight and the softening is the last step's alone.
// Gives the fit.
export function fitCanvas(canvas, fitter, width, height, ratio, painter) {
  const fit = fitPicture(fitter, width, height);
  const [across, down, factor] = fit;
  if (factor > 0) painter.steps(1, 1);
  else painter.steps(Math.max(1, Math.floor(across / DisplayWidth)), Math.max(1, Math.floor(down / DisplayHeight)));
  canvas.style.width = `${across / ratio}px`;
  canvas.style.height = `${down / ratio}px`;
  canvas.style.imageRendering = factor > 0 ? 'pixelated' : 'auto';
  return fit;
}

// Calls refit again whenever the pixel ratio changes (a zoom, another monitor).
export function watchPixelRatio(refit) {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
    'change',
    () => {
      refit();
      watchPixelRatio(refit);
    },
    { once: true },
  );
}

// ===========================================================================
// The keys and the pointer on the canvas
// ===========================================================================

// Key bytes as a PC keyboard gives them: an ordinary key's code; an extended
// key as 0 and its scan code. Ctrl-C is the break key, and so is Ctrl-Break
// (Pause with Ctrl, which some systems call Cancel), as in the window.
const ExtendedKeys = {
  Home: ScanHome,
  ArrowUp: ScanUp,
  PageUp: ScanPgUp,
  ArrowLeft: ScanLeft,
  ArrowRight: ScanRight,
  End: ScanEnd,
  ArrowDown: ScanDown,
  PageDown: ScanPgDn,
};

export function keyBytes(key, { shiftKey = false, ctrlKey = false, altKey = false, metaKey = false } = {}) {
  if (key in ExtendedKeys) return [0, ExtendedKeys[key]];
  const f = /^F([1-9]|10)$/.exec(key);
  if (f) return [0, (shiftKey ? ScanShiftF1 : ScanF1) + Number(f[1]) - 1];
  if (altKey || metaKey) return null;
  if (ctrlKey && (key === 'Pause' || key === 'Cancel')) return [3];
  if (ctrlKey) {
    const c = key.length === 1 ? key.toUpperCase().charCodeAt(0) : 0;
    return c >= 64 && c <= 95 ? [c - 64] : null;
  }
  if (key === 'Escape') return [EscKey];
  if (key === 'Enter') return [13];
  if (key === 'Backspace') return [8];
  if (key.length === 1 && key.charCodeAt(0) >= 32 && key.charCodeAt(0) < 127) return [key.charCodeAt(0)];
  return null;
}

// What waits for the run from the canvas's keys and pointer: key bytes, the
// break key, and the pointer's drag in emulated pixels and its wheel clicks,
// each with the fraction left over carried to the next event. live() says
// whether a run takes them; showSpin(spin) hears of each new spin;
// takesWheel() whether the wheel is the canvas's now (else it scrolls), and
// takesPointer(event) whether a pointer that comes down is (else it is
// left to the browser, which may scroll with it).
export function makeInput(
  canvas,
  { live, showSpin = () => {}, takesWheel = () => true, takesPointer = () => true },
) {
  const input = {
    keys: [],
    breakKeyed: false,
    dragX: 0,
    dragY: 0,
    restX: 0,
    restY: 0,
    wheel: 0,
    restWheel: 0,
    pointers: new Map(),
    pinch: 0,
    spin: 1,
    // Keys that go one a frame (the viewer acts on one key a frame).
    later: [],
    // A key, a drag, the wheel or a button changed the view since the address
    // last took it.
    moved: false,
    reset,
    taken,
    setSpin,
    pressKey,
    take,
  };

  function reset() {
    input.keys = [];
    input.breakKeyed = false;
    input.dragX = input.dragY = input.restX = input.restY = 0;
    input.wheel = input.restWheel = 0;
    input.later = [];
    input.moved = false;
    setSpin(1);
  }

  // Everything sent so far has reached the viewer: the frame it shows next
  // comes from the view it gives with this one.
  function taken() {
    const keys = input.keys.length === 0 && input.later.length === 0;
    return keys && input.dragX === 0 && input.dragY === 0 && input.wheel === 0;
  }

  // The spin that the keys sent so far leave, as the viewer counts it: Left
  // adds one, Right takes one (within -3 to 3), Home sets 1, a sideways drag 0.
  // The hold button needs it to know which way, and how often, to press.
  function noteSpin(bytes) {
    if (bytes[0] !== 0) return;
    if (bytes[1] === ScanLeft) setSpin(Math.min(3, input.spin + 1));
    else if (bytes[1] === ScanRight) setSpin(Math.max(-3, input.spin - 1));
    else if (bytes[1] === ScanHome) setSpin(1);
  }

  function setSpin(spin) {
    input.spin = spin;
    showSpin(spin);
  }

  // A key's bytes for the run, as if typed on the canvas.
  function pressKey(bytes) {
    if (bytes.length === 1 && bytes[0] === 3) {
      input.breakKeyed = true;
      return;
    }
    input.keys.push(...bytes);
    input.moved = true;
    noteSpin(bytes);
  }

  // The drag and the wheel that have come since the run last took them.
  function take() {
    const taken = [input.dragX, input.dragY, input.wheel];
    input.dragX = input.dragY = input.wheel = 0;
    return taken;
  }

  function addClicks(clicks) {
    input.restWheel += clicks;
    const whole = Math.trunc(input.restWheel);
    input.restWheel -= whole;
    input.wheel += whole;
    if (whole !== 0) input.moved = true;
  }

  canvas.addEventListener('keydown', (event) => {
    const bytes = keyBytes(event.key, event);
    if (bytes === null) return;
    event.preventDefault();
    if (!live()) return;
    pressKey(bytes);
  });

  canvas.addEventListener('pointerdown', (event) => {
    if (!event.isPrimary && input.pointers.size !== 1) return;
    if (event.pointerType === 'mouse' && event.button !== 0) return;
    if (!takesPointer(event)) return;
    canvas.focus();
    canvas.setPointerCapture(event.pointerId);
    input.pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    input.pinch = 0;
    event.preventDefault();
  });

  function pinchDistance() {
    const [a, b] = [...input.pointers.values()];
    return Math.hypot(a.x - b.x, a.y - b.y);
  }

  canvas.addEventListener('pointermove', (event) => {
    const pointer = input.pointers.get(event.pointerId);
    if (pointer === undefined) return;
    const dx = event.clientX - pointer.x;
    const dy = event.clientY - pointer.y;
    pointer.x = event.clientX;
    pointer.y = event.clientY;
    if (!live()) return;
    if (input.pointers.size === 1) {
      // A drag: CSS pixels into emulated ones, 640 across and 200 down.
      const box = canvas.getBoundingClientRect();
      input.restX += (dx * DisplayWidth) / box.width;
      input.restY += (dy * DisplayHeight) / box.height;
      const wholeX = Math.trunc(input.restX);
      const wholeY = Math.trunc(input.restY);
      input.restX -= wholeX;
      input.restY -= wholeY;
      input.dragX += wholeX;
      input.dragY += wholeY;
      if (wholeX !== 0 || wholeY !== 0) input.moved = true;
      if (wholeX !== 0) setSpin(0);
    } else if (input.pointers.size === 2) {
      // A pinch: a click of the wheel for every 40 CSS pixels that the two
      // fingers spread (positive) or close.
      const distance = pinchDistance();
      if (input.pinch > 0) addClicks((distance - input.pinch) / 40);
      input.pinch = distance;
    }
  });

  function pointerGone(event) {
    input.pointers.delete(event.pointerId);
    input.pinch = 0;
  }
  canvas.addEventListener('pointerup', pointerGone);
  canvas.addEventListener('pointercancel', pointerGone);

  // The wheel: a notch is 100 pixels, 3 lines or a page; away from the user
  // (and a trackpad's spread, which comes with Ctrl and in small steps) is
  // positive.
  canvas.addEventListener(
    'wheel',
    (event) => {
      if (!takesWheel()) return;
      event.preventDefault();
      if (!live()) return;
      const unit = event.deltaMode === 1 ? 3 : event.deltaMode === 2 ? 1 : event.ctrlKey ? 10 : 100;
      addClicks(-event.deltaY / unit);
    },
    { passive: false },
  );

  return input;
}

// ===========================================================================
// A run: one instance of the module
// ===========================================================================

// What makes the instance of a page's newest run (newest() gives it), one at
// a time: unless one is being made (then this comes again when that one is
// done) or the newest has its own already. Runs started in one go (a held
// Enter) so make no more than two instances.
export function newestRunMaker(compiled, newest) {
  let making = false; // an instance is being made
  function makeNewest() {
    const run = newest();
    if (making || run === null || run.made) return;
    run.made = true;
    making = true;
    makeInstance(compiled, run.words, run.page, {
      cancelled: () => run.cancelled,
      made() {
        making = false;
        makeNewest();
      },
      ended: run.ended,
      failed: run.failed,
    });
  }
  return makeNewest;
}

// Makes an instance of the module that runs these words with page as its
// host and screen (see library.js), from the compiled module. made(ok) is
// called once the instance is made (ok) or has failed to be; a run that
// cancelled() says is left never starts. ended(code) and failed(what) hear
// how the run ends.
export function makeInstance(compiled, words, page, { cancelled, made, ended, failed }) {
  createOndra({
    arguments: words,
    ondraPage: page,
    instantiateWasm(imports, success) {
      compiled
        .then((module) => (cancelled() ? null : WebAssembly.instantiate(module, imports)))
        .then(
          (instance) => {
            // A run left while its instance was made never starts.
            if (instance !== null && !cancelled()) success(instance);
            made(true);
          },
          (e) => {
            failed(e);
            made(false);
          },
        );
      return {};
    },
    quit(code, toThrow) {
      throw toThrow;
    },
    onExit: (code) => ended(code),
    onAbort: (what) => failed(what),
    print: (text) => failed(text),
    printErr: (text) => failed(text),
  }).catch(failed);
}

// The frame's wait, for the run's host: paced (due > 0), the frame goes onto
// the canvas now, and the run goes on at the first refresh of the display at
// which the next frame is due; unpaced, the run goes on at once, and gives
// way to the page for a refresh after each stretch of 12 ms. run holds
// cancelled and burstStart; paint() draws its frame; resume(wakeUp, since)
// wakes it.
export function waitForFrame(run, due, wakeUp, paint, resume) {
  if (run.cancelled) return;
  const since = performance.now();
  if (due > 0) {
    paint();
    const tick = () => {
      if (performance.now() >= due - 4) resume(wakeUp, since);
      else if (!run.cancelled) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
    return;
  }
  if (since - run.burstStart < 12) {
    wakeUp();
    return;
  }
  paint();
  requestAnimationFrame(() => {
    run.burstStart = performance.now();
    resume(wakeUp, since);
  });
}

// ===========================================================================
// Save PNG, Save GIF: the words that write the picture shown
// ===========================================================================

// The fields of the view that the words start from: their last --view among
// the long options, the fields left off filled in with the defaults.
function startFields(words) {
  const { first, end } = longOptions(words);
  let fields = [...DefaultView];
  for (let i = first; i < end; i++) {
    if (words[i].startsWith('--view=')) {
      const given = words[i].slice('--view='.length).split(',');
      fields = [...given, ...DefaultView.slice(given.length)];
    }
  }
  return fields;
}

// The frames of one full turn at each speed: the azimuth moves by the speed
// in steps of 5 degrees a frame.
const TurnSteps = 72;

// The words of the program that writes what a run of the line shows, as the
// file name's kind: the line from the view that the picture was drawn from
// (the four numbers of a frame, or null for the line's own start), without a
// frame limit (a PNG is then that first frame), and for a GIF one full turn
// from there (at the spin of the view, or 1 where it is held).
export function saveWords(line, drawnFrom, kind) {
  const fields = drawnFrom !== null ? viewWord(drawnFrom).slice('--view='.length).split(',') : startFields(splitWords(line).words);
  const extra = [`--output=ondra.${kind}`];
  if (kind === 'gif') {
    if (Number(fields[3]) === 0) fields[3] = '1';
    const frames = TurnSteps / Math.abs(Number(fields[3]));
    if (frames !== TurnSteps) extra.push(`--frames=${frames}`);
  }
  const words = splitWords(lineWithView(line, `--view=${fields.join(',')}`)).words;
  if (words[0] === ProgramName) words.shift();
  const { end } = longOptions(words);
  return [...extra, ...words.filter((word, i) => i >= end || !word.startsWith('--frames='))];
}
