// The page: a field for the command line, the canvas that is Ondra's screen,
// and a pane that shows the console's text as a terminal would. Each run is
// a fresh instance of the module (ondra.js, ondra.wasm); the object that each
// instance calls for its host and its screen is made by newRun below.
import createOndra from './ondra.js';

// ===========================================================================
// What the page shares with the program, named as platform/platform.h names it
// ===========================================================================

// The display memory: 640 by 200 pixels, one bit each, bit 7 leftmost, in two
// interleaved banks: row y starts at 8192 * (y % 2) + 80 * (y / 2).
const DisplayWidth = 640;
const DisplayHeight = 200;
const DisplayRowBytes = DisplayWidth / 8;
const DisplayBankBytes = 8192;
const DisplayBytes = 2 * DisplayBankBytes;

// The DisplayRowBytes bytes of pixel row y of a display memory.
function displayRow(display, y) {
  const start = DisplayBankBytes * (y & 1) + DisplayRowBytes * (y >> 1);
  return display.subarray(start, start + DisplayRowBytes);
}

// The codes the keys give: Esc as its ordinary byte, the extended keys by
// their PC scan codes (F1 to F10 are 59 to 68, Shift+F1 to Shift+F10 84 to 93).
const EscKey = 27;
const ScanF1 = 59;
const ScanHome = 71;
const ScanUp = 72;
const ScanPgUp = 73;
const ScanLeft = 75;
const ScanRight = 77;
const ScanEnd = 79;
const ScanDown = 80;
const ScanPgDn = 81;
const ScanShiftF1 = 84;

const field = document.getElementById('line');
const form = document.getElementById('command');
const state = document.getElementById('state');
const canvas = document.getElementById('screen');
const pane = document.getElementById('console');
const message = document.getElementById('message');
const examples = document.getElementById('examples');
const pad = document.getElementById('pad');
const copyButton = document.getElementById('copy');
const linkField = document.getElementById('link');
const savePngButton = document.getElementById('save-png');
const saveGifButton = document.getElementById('save-gif');
const savedNote = document.getElementById('saved');
const holdButton = pad.querySelector('[data-key=hold]');
const context = canvas.getContext('2d', { alpha: false });

// Compiled once; every run instantiates it afresh.
const compiled = WebAssembly.compileStreaming(fetch(new URL('ondra.wasm', import.meta.url)));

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

// ===========================================================================
// The console pane: an 80-column terminal
// ===========================================================================

// CR goes to the line's start, LF down a line and (as a terminal's line
// discipline turns it into CR LF) to its start, BS one cell left, a tab to
// the next stop of eight; NUL and the other control characters show as
// nothing. Text reaching the last column wraps when the next character comes.
const Columns = 80;
const terminal = { lines: [[]], row: 0, column: 0, wrapPending: false };
const decoder = new TextDecoder('utf-8');

function clearTerminal() {
  terminal.lines = [[]];
  terminal.row = 0;
  terminal.column = 0;
  terminal.wrapPending = false;
  pane.textContent = '';
}

function newLine() {
  terminal.row++;
  while (terminal.lines.length <= terminal.row) terminal.lines.push([]);
}

function putCharacter(ch) {
  const t = terminal;
  if (ch === '\r') {
    t.column = 0;
    t.wrapPending = false;
  } else if (ch === '\n') {
    newLine();
    t.column = 0;
    t.wrapPending = false;
  } else if (ch === '\b') {
    t.wrapPending = false;
    if (t.column > 0) t.column--;
  } else if (ch === '\t') {
    t.column = Math.min(Columns - 1, (Math.floor(t.column / 8) + 1) * 8);
  } else if (ch.codePointAt(0) >= 32 && ch !== '\x7f') {
    if (t.wrapPending) {
      newLine();
      t.column = 0;
      t.wrapPending = false;
    }
    const line = t.lines[t.row];
    while (line.length < t.column) line.push(' ');
    line[t.column] = ch;
    if (t.column === Columns - 1) t.wrapPending = true;
    else t.column++;
  }
}

function writeTerminal(bytes) {
  for (const ch of decoder.decode(bytes, { stream: true })) putCharacter(ch);
  const atEnd = pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 2;
  pane.textContent = terminal.lines.map((line) => line.join('')).join('\n');
  if (atEnd) pane.scrollTop = pane.scrollHeight;
}

function writeNote(text) {
  writeTerminal(new TextEncoder().encode(text + '\n'));
}

// ===========================================================================
// The canvas: 640 by 200 emulated pixels, scaled by the program's fit
// ===========================================================================

const image = context.createImageData(DisplayWidth, DisplayHeight);
const pixels = new Uint32Array(image.data.buffer);
const Lit = 0xffffffff;
const Dark = 0xff000000;

function clearCanvas() {
  pixels.fill(Dark);
  context.putImageData(image, 0, 0);
}

// The display memory, in its two interleaved banks, onto the canvas.
function paintDisplay(display) {
  for (let y = 0; y < DisplayHeight; y++) {
    const row = displayRow(display, y);
    let p = y * DisplayWidth;
    for (let b = 0; b < DisplayRowBytes; b++) {
      const byte = row[b];
      for (let mask = 0x80; mask !== 0; mask >>= 1) pixels[p++] = byte & mask ? Lit : Dark;
    }
  }
  context.putImageData(image, 0, 0);
}

// The canvas is fitted as the window fits its picture, by the program's own
// rule (FitPicture), asked of an instance of the module that never runs its
// main: made once, as soon as the module is compiled, it answers before the
// first run and between runs. Until it answers the canvas keeps its size.
let fitter = null;
compiled
  .then((module) =>
    createOndra({
      noInitialRun: true,
      instantiateWasm(imports, success) {
        WebAssembly.instantiate(module, imports).then(success);
        return {};
      },
      print() {},
      printErr() {},
    }),
  )
  .then((module) => {
    fitter = module;
    fitCanvas();
  });

// The last fit, for the tests: the room and the canvas in device pixels.
const fitted = { room: [0, 0], picture: [0, 0], across: 0 };

// The room is the page's width and what its height leaves below the command
// line for the canvas, 12 lines of the console pane and, on a touch screen,
// the keys' buttons, in device pixels. Whole factors are drawn crisp; the
// largest 4:3, where none fills the room, smoothly, so that every stroke
// has the same weight.
function fitCanvas() {
  if (fitter === null) return;
  const ratio = window.devicePixelRatio || 1;
  const header = form.getBoundingClientRect().height;
  const width = Math.max(0, document.documentElement.clientWidth - 16) * ratio;
  const buttons = pad.offsetHeight > 0 ? pad.offsetHeight + 6 : 0;
  const height = Math.max(200, window.innerHeight - header - 12 * 17 - 24 - buttons) * ratio;
  const across = fitter._OndraFitWidth(width, height);
  const down = fitter._OndraFitHeight(width, height);
  fitted.room = [width, height];
  fitted.picture = [across, down];
  fitted.across = fitter._OndraFitAcross(width, height);
  canvas.style.width = `${across / ratio}px`;
  canvas.style.height = `${down / ratio}px`;
  canvas.style.imageRendering = fitted.across > 0 ? 'pixelated' : 'auto';
}

// Again when the window or its pixel ratio (a zoom, another monitor) changes.
function watchPixelRatio() {
  matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
    'change',
    () => {
      fitCanvas();
      watchPixelRatio();
    },
    { once: true },
  );
}
window.addEventListener('resize', fitCanvas);
// The command line's rows (a message, a state that wraps, a narrow window)
// take their room from the canvas.
new ResizeObserver(fitCanvas).observe(form);
// A touch screen's buttons come and go with the kind of pointer.
matchMedia('(pointer: coarse)').addEventListener('change', fitCanvas);
watchPixelRatio();
fitCanvas();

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

// What waits for the run: key bytes, the break key, and the pointer's drag in
// emulated pixels and its wheel clicks, each with the fraction left over
// carried to the next event.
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
};

function resetInput() {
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
function inputTaken() {
  const keys = input.keys.length === 0 && input.later.length === 0;
  return keys && input.dragX === 0 && input.dragY === 0 && input.wheel === 0;
}

function liveRun() {
  return current !== null && current.live;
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

// The middle button of a touch screen says what it does next.
function setSpin(spin) {
  input.spin = spin;
  const text = spin === 0 ? 'spin' : 'hold';
  if (holdButton.textContent !== text) holdButton.textContent = text;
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
  if (!liveRun()) return;
  pressKey(bytes);
});

canvas.addEventListener('pointerdown', (event) => {
  if (!event.isPrimary && input.pointers.size !== 1) return;
  if (event.pointerType === 'mouse' && event.button !== 0) return;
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
  if (!liveRun()) return;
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
    event.preventDefault();
    if (!liveRun()) return;
    const unit = event.deltaMode === 1 ? 3 : event.deltaMode === 2 ? 1 : event.ctrlKey ? 10 : 100;
    addClicks(-event.deltaY / unit);
  },
  { passive: false },
);

// The buttons of a touch screen: the same key bytes as the keys. The middle
// one holds the spin (Right or Left as often as the spin needs, one a frame)
// or, held, starts it again as Home does.
const PadKeys = {
  left: [0, ScanLeft],
  right: [0, ScanRight],
  up: [0, ScanUp],
  down: [0, ScanDown],
  pgup: [0, ScanPgUp],
  pgdn: [0, ScanPgDn],
  end: [0, ScanEnd],
  esc: [EscKey],
};

pad.addEventListener('click', (event) => {
  const button = event.target.closest('button');
  if (button === null || !liveRun()) return;
  const name = button.dataset.key;
  if (name !== 'hold') {
    pressKey(PadKeys[name]);
  } else if (input.spin === 0) {
    pressKey([0, ScanHome]);
  } else {
    const key = input.spin > 0 ? [0, ScanRight] : [0, ScanLeft];
    for (let i = Math.abs(input.spin); i > 0; i--) input.later.push(key);
    input.moved = true;
    setSpin(0);
  }
});

// Under a wish for less motion every run starts with its spin held: its
// command line gets a --view whose speed is 0 (see heldLine).
const lessMotion = matchMedia('(prefers-reduced-motion: reduce)');

// ===========================================================================
// Downloads: the files of --output
// ===========================================================================

const FileTypes = {
  pbm: 'image/x-portable-bitmap',
  png: 'image/png',
  gif: 'image/gif',
  txt: 'text/plain; charset=utf-8',
};

// A file that a run wrote, complete: downloaded under its name, as a link to
// its bytes would be when clicked. The link's address is given back a while
// after, once the browser has taken the bytes.
function downloadFile(name, bytes) {
  const extension = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  const blob = new Blob([bytes], { type: FileTypes[extension] ?? 'application/octet-stream' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// ===========================================================================
// A run
// ===========================================================================

// The newest run owns the page: its text, its canvas, the keys. At most one
// instance is being made at a time; a run is made only once the one before
// it is, and only while it is still the newest, so that runs started in one
// go (a held Enter) make no more than two instances. A run that is left for
// a newer one is never woken again, and its instance goes with it.
let current = null; // the newest run, until it ends
let last = null; // the run started last
let making = false; // an instance is being made
let firstFrameMarked = false;

function newRun(words, line, given) {
  const run = {
    words,
    // The line that the run's words come from, and the line as it was given
    // (without the held spin that less motion puts in).
    line,
    given,
    // The view that the viewer goes on from, as the last frame gave it, and
    // the one that the last frame was drawn from (the frame before gave it;
    // null for the first frame, drawn from the line's own start).
    view: null,
    drawnFrom: null,
    made: false,
    cancelled: false,
    code: null,
    live: false,
    frame: new Uint8Array(DisplayBytes),
    dirty: false,
    burstStart: 0,
    // For the timings: frames shown, and the time spent outside the module
    // (yielded to the page) and painting, from the first frame on.
    frames: 0,
    firstShow: 0,
    idleMs: 0,
    paintMs: 0,
    endedAt: 0,
  };

  function paint() {
    if (!run.dirty) return;
    const start = performance.now();
    paintDisplay(run.frame);
    run.dirty = false;
    if (!firstFrameMarked) {
      firstFrameMarked = true;
      performance.mark('ondra-first-frame');
    }
    if (run.frames > 0) run.paintMs += performance.now() - start;
  }

  function resume(wakeUp, since) {
    if (run.cancelled) return;
    run.idleMs += performance.now() - since;
    try {
      wakeUp();
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) failed(e);
    }
  }

  function failed(e) {
    if (run.code !== null || run.cancelled) return;
    writeNote(`ondra: the page's module failed: ${e}`);
    ended(-1);
  }

  function ended(code) {
    if (run.code !== null) return;
    run.code = code;
    run.endedAt = performance.now();
    if (run.cancelled) return;
    paint();
    pane.setAttribute('aria-busy', 'false');
    const report = run.frames === 0 ? parseReport(pane.textContent) : null;
    if (report !== null) {
      // The status is the console's 0, but nothing was drawn: the picture
      // is the last good one, and the report is the message.
      showMessage(report);
      state.textContent = 'parse error, not drawn';
    } else {
      state.textContent = `ended, status ${code}`;
    }
    if (current === run) current = null;
    // Ready for the next command line.
    if (document.activeElement === canvas) field.focus();
  }

  run.page = {
    write(bytes, isError) {
      if (!run.cancelled) writeTerminal(bytes);
    },
    start(live) {
      run.live = live;
      resetInput();
      // The keys stay where they are: the canvas takes them when it is
      // clicked, tapped or reached with Tab. A spin held for less motion
      // goes into the address with the first frame.
      input.moved = live && run.line !== run.given;
    },
    stop() {},
    show(display, view) {
      run.frame.set(display);
      run.dirty = true;
      run.drawnFrom = run.view;
      run.view = view;
      if (run.frames++ === 0) {
        run.firstShow = performance.now();
        pane.setAttribute('aria-busy', 'false');
      }
      // Once the viewer has what was sent, its own speed is the spin, and
      // the address takes the view that a change made.
      if (run === current && run.live && inputTaken()) {
        setSpin(view[3]);
        if (input.moved) {
          input.moved = false;
          setAddress(lineWithView(run.line, viewWord(view)));
        }
      }
      // The hold's next key, already counted in the spin.
      if (run === current && input.keys.length === 0 && input.later.length > 0) input.keys.push(...input.later.shift());
    },
    // Paced: the frame goes onto the canvas now, and the run goes on at the
    // first refresh of the display at which the next frame is due. Unpaced:
    // the run goes on at once, and gives way to the page for a refresh
    // after each stretch of 12 ms.
    wait(due, wakeUp) {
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
    },
    // A run left for a newer one ends there, as a program stopped would,
    // and leaves no file.
    download(name, bytes) {
      if (!run.cancelled) downloadFile(name, bytes);
    },
    keyWaiting: () => run === current && input.keys.length > 0,
    nextKey: () => (run === current && input.keys.length > 0 ? input.keys.shift() : -1),
    breakKeyed() {
      const keyed = run === current && input.breakKeyed;
      input.breakKeyed = false;
      return keyed;
    },
    takePointer() {
      if (run !== current) return [0, 0, 0];
      const taken = [input.dragX, input.dragY, input.wheel];
      input.dragX = input.dragY = input.wheel = 0;
      return taken;
    },
  };

  run.cancel = () => {
    run.cancelled = true;
  };
  run.failed = failed;
  run.ended = ended;
  return run;
}

// The console's report of an expression it cannot parse: its heading, the
// expression, and the mark under the fault with what was expected.
export function parseReport(text) {
  const start = text.indexOf("Can't parse expression:");
  if (start < 0) return null;
  return text.slice(start).replace(/\s+$/, '');
}

// The message beside the field: a fault of the command line, or none.
function showMessage(text) {
  const shown = text !== '';
  if (shown === !message.hidden && message.textContent === text) return;
  message.textContent = text;
  message.hidden = !shown;
  if (shown) field.setAttribute('aria-invalid', 'true');
  else field.removeAttribute('aria-invalid');
}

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

// Makes the instance of the newest run, unless one is being made (then this
// comes again when that one is done) or the newest has its own already.
function makeNewest() {
  const run = current;
  if (making || run === null || run.made) return;
  run.made = true;
  making = true;
  createOndra({
    arguments: run.words,
    ondraPage: run.page,
    instantiateWasm(imports, success) {
      compiled
        .then((module) => (run.cancelled ? null : WebAssembly.instantiate(module, imports)))
        .then(
          (instance) => {
            making = false;
            // A run left while its instance was made never starts.
            if (instance !== null && !run.cancelled) success(instance);
            makeNewest();
          },
          (e) => {
            making = false;
            run.failed(e);
            makeNewest();
          },
        );
      return {};
    },
    quit(code, toThrow) {
      throw toThrow;
    },
    onExit: (code) => run.ended(code),
    onAbort: (what) => run.failed(what),
    print: (text) => run.failed(text),
    printErr: (text) => run.failed(text),
  }).catch(run.failed);
}

// A command line that the page runs not at all: the note, in the pane and
// as the message, over an empty canvas.
function refuse(note) {
  pane.setAttribute('aria-busy', 'false');
  clearCanvas();
  writeNote(note);
  showMessage(note);
  state.textContent = '';
  return null;
}

// The page is the program: a command line copied with the program's name
// in front of it runs as it would in a shell.
const ProgramName = 'ondra';

export function runLine(line) {
  if (current !== null) current.cancel();
  current = null;
  cancelAddress();
  clearTerminal();
  showMessage('');
  // A word reaches the core as a C string, which would end at a NUL: the
  // run would draw another function than the one asked for.
  if (line.includes('\0')) {
    return refuse('a NUL character in the command line (no shell can pass one)');
  }
  // Half of a UTF-16 pair alone (from a script: typing and the address give
  // none) is no character, and would reach the core as bytes of another.
  if (!line.isWellFormed()) {
    return refuse('half a character in the command line (a lone UTF-16 surrogate)');
  }
  const split = splitWords(line);
  if (split.unmatched) {
    return refuse(`unmatched ${split.unmatched} in the command line`);
  }
  if (!fitsTheModule(split.words)) {
    return refuse('the command line is too long for the page (1 MiB at most)');
  }
  const given = line;
  if (lessMotion.matches) line = heldLine(line, split);
  const words = splitWords(line).words;
  if (words[0] === ProgramName) words.shift();
  const run = newRun(words, line, given);
  pane.setAttribute('aria-busy', 'true');
  current = run;
  last = run;
  state.textContent = 'running';
  makeNewest();
  return run;
}

// ===========================================================================
// The address: index.html#COMMAND-LINE
// ===========================================================================

function lineOfAddress() {
  const fragment = location.hash.slice(1);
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

// The address is rewritten in place (no new entry in the history), at most
// once in AddressGapMs for the views (a browser stops a page that rewrites
// it too often); the newest line waits for its turn, and a newer one takes
// its place. What is typed goes in at once.
const AddressGapMs = 100;
const address = { writtenAt: -Infinity, waiting: null, timer: 0 };

function setAddress(line, now = false) {
  address.waiting = `#${fragmentOf(line)}`;
  if (now) cancelAddress();
  if (address.timer !== 0) return;
  const wait = address.writtenAt + AddressGapMs - performance.now();
  if (now || wait <= 0) writeAddress();
  else address.timer = setTimeout(writeAddress, wait);
}

function writeAddress() {
  address.timer = 0;
  if (address.waiting === null) return;
  address.writtenAt = performance.now();
  if (address.waiting !== location.hash) history.replaceState(null, '', address.waiting);
  address.waiting = null;
}

// A view that is waiting belongs to a run that is left.
function cancelAddress() {
  clearTimeout(address.timer);
  address.timer = 0;
}

function addressOfField() {
  setAddress(field.value, true);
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

// The link to what the canvas shows: the run's line with its view, while
// the field still holds that line; else the address as it stands.
function pictureLink() {
  const run = last;
  if (run !== null && run.live && run.view !== null && field.value === run.given) {
    setAddress(lineWithView(run.line, viewWord(run.view)), true);
  }
  return location.href;
}

// Copies the link; where the clipboard is out of reach (a page not served
// securely, a permission refused), the link shows selected, for Ctrl-C.
copyButton.addEventListener('click', async () => {
  const link = pictureLink();
  try {
    await navigator.clipboard.writeText(link);
    linkField.hidden = true;
    copyButton.textContent = 'Link copied';
    setTimeout(() => (copyButton.textContent = 'Copy link'), 2000);
  } catch {
    linkField.value = link;
    linkField.hidden = false;
    linkField.focus();
    linkField.select();
  }
});

// ===========================================================================
// Save PNG, Save GIF: the picture shown, as the program writes it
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

// The words of the program that writes what the run shows, as the file
// name's kind: its line from the view that the canvas's picture was drawn
// from, without a frame limit (a PNG is then that first frame), and for a GIF
// one full turn from there (the spin of the view, or 1 where it is held).
export function saveWords(run, kind) {
  const given = splitWords(run.line).words;
  const fields = run.drawnFrom !== null ? viewWord(run.drawnFrom).slice('--view='.length).split(',') : startFields(given);
  const extra = [`--output=ondra.${kind}`];
  if (kind === 'gif') {
    if (Number(fields[3]) === 0) fields[3] = '1';
    const frames = TurnSteps / Math.abs(Number(fields[3]));
    if (frames !== TurnSteps) extra.push(`--frames=${frames}`);
  }
  const words = splitWords(lineWithView(run.line, `--view=${fields.join(',')}`)).words;
  if (words[0] === ProgramName) words.shift();
  const { end } = longOptions(words);
  return [...extra, ...words.filter((word, i) => i >= end || !word.startsWith('--frames='))];
}

// One save at a time, in an instance of its own beside the run, unpaced,
// giving way to the page after each stretch of 12 ms; the run on the canvas
// goes on meanwhile.
let saving = false;

function save(kind) {
  const run = last;
  if (run === null || !run.live || run.frames === 0) {
    savedNote.textContent = 'nothing to save: no picture of a run on the canvas';
    return;
  }
  if (saving) return;
  saving = true;
  const name = `ondra.${kind}`;
  savedNote.textContent = `saving ${name}…`;
  const errors = [];
  let burstStart = performance.now();
  let done = false;
  const finish = (code, why) => {
    if (done) return;
    done = true;
    saving = false;
    savedNote.textContent = code === 0 ? `${name} saved` : `${name} not saved: ${why ?? errors.join(' ').trim()}`;
  };
  const resume = (wakeUp) => {
    burstStart = performance.now();
    try {
      wakeUp();
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) finish(-1, String(e));
    }
  };
  createOndra({
    arguments: saveWords(run, kind),
    ondraPage: {
      write(bytes, isError) {
        if (isError) errors.push(new TextDecoder().decode(bytes));
      },
      start() {},
      stop() {},
      show() {},
      wait(due, wakeUp) {
        if (performance.now() - burstStart < 12) wakeUp();
        else setTimeout(() => resume(wakeUp), 0);
      },
      keyWaiting: () => false,
      nextKey: () => -1,
      breakKeyed: () => false,
      takePointer: () => [0, 0, 0],
      download: downloadFile,
    },
    instantiateWasm(imports, success) {
      compiled
        .then((module) => WebAssembly.instantiate(module, imports))
        .then(success, (e) => finish(-1, String(e)));
      return {};
    },
    quit(code, toThrow) {
      throw toThrow;
    },
    onExit: (code) => finish(code),
    onAbort: (what) => finish(-1, String(what)),
    print() {},
    printErr() {},
  }).catch((e) => finish(-1, String(e)));
}

// A click keeps the keys where they were (on the canvas, for a live run);
// from the keyboard, each is reached with Tab and pressed with Enter or Space.
for (const [button, kind] of [
  [savePngButton, 'png'],
  [saveGifButton, 'gif'],
]) {
  button.addEventListener('mousedown', (event) => event.preventDefault());
  button.addEventListener('click', () => save(kind));
}

field.addEventListener('input', addressOfField);

form.addEventListener('submit', (event) => {
  event.preventDefault();
  addressOfField();
  runLine(field.value);
});

// An example runs at once, and the field keeps the keys for the next line.
examples.addEventListener('click', (event) => {
  const button = event.target.closest('button');
  if (button === null || button.dataset.line === undefined) return;
  field.value = button.dataset.line;
  addressOfField();
  runLine(field.value);
  field.focus();
});

window.addEventListener('hashchange', () => {
  field.value = lineOfAddress();
  runLine(field.value);
});

// What the tests look at.
window.ondra = {
  runLine,
  splitWords,
  get run() {
    return last;
  },
  canvas,
  pane,
  keyBytes,
  parseReport,
  fitted,
  fitPicture: (width, height) =>
    fitter === null
      ? null
      : [fitter._OndraFitWidth(width, height), fitter._OndraFitHeight(width, height), fitter._OndraFitAcross(width, height)],
  viewWord,
  lineWithView,
  heldLine,
  fragmentOf,
  saveWords: (kind) => (last === null ? null : saveWords(last, kind)),
};

field.value = lineOfAddress();
if (document.activeElement === document.body) field.focus();
runLine(field.value);
