// The page: a field for the command line, the canvas that is Ondra's screen,
// and a pane that shows the console's text as a terminal would. Each run is
// a fresh instance of the module (ondra.js, ondra.wasm); the object that each
// instance calls for its host and its screen is made by newRun below.
import {
  DisplayBytes,
  EscKey,
  ScanDown,
  ScanEnd,
  ScanHome,
  ScanLeft,
  ScanPgDn,
  ScanPgUp,
  ScanRight,
  ScanUp,
  compileModule,
  fitCanvas as fitCanvasTo,
  fitPicture,
  fragmentOf,
  heldLine,
  keyBytes,
  lineOfFragment,
  lineWithView,
  makeFitter,
  makeInput,
  makeInstance,
  newestRunMaker,
  makePainter,
  parseReport,
  refusalOf,
  saveWords,
  splitWords,
  viewWord,
  waitForFrame,
  watchPixelRatio,
  wordsOf,
} from './shared.js';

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

// Compiled once; every run instantiates it afresh.
const compiled = compileModule();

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

const painter = makePainter(canvas);

function clearCanvas() {
  painter.clear();
}

// The canvas is fitted as the window fits its picture, by the program's own
// rule, asked of an instance of the module that never runs its main (see
// makeFitter). Until it answers the canvas keeps its size.
let fitter = null;
makeFitter(compiled).then((module) => {
  fitter = module;
  fitCanvas();
});

// The last fit, for the tests: the room and the canvas in device pixels.
const fitted = { room: [0, 0], picture: [0, 0], across: 0 };

// The room is the page's width and what its height leaves below the command
// line for the canvas, 12 lines of the console pane and, on a touch screen,
// the keys' buttons, in device pixels. Whole factors are drawn crisp; the
// largest 4:3, where none fills the room, smoothly from whole blocks, so
// that every stroke has the same weight.
function fitCanvas() {
  if (fitter === null) return;
  const ratio = window.devicePixelRatio || 1;
  const header = form.getBoundingClientRect().height;
  const width = Math.max(0, document.documentElement.clientWidth - 16) * ratio;
  const buttons = pad.offsetHeight > 0 ? pad.offsetHeight + 6 : 0;
  const height = Math.max(200, window.innerHeight - header - 12 * 17 - 24 - buttons) * ratio;
  const [across, down, factor] = fitCanvasTo(canvas, fitter, width, height, ratio, painter);
  fitted.room = [width, height];
  fitted.picture = [across, down];
  fitted.across = factor;
}

// Again when the window or its pixel ratio (a zoom, another monitor) changes.
window.addEventListener('resize', fitCanvas);
// The command line's rows (a message, a state that wraps, a narrow window)
// take their room from the canvas.
new ResizeObserver(fitCanvas).observe(form);
// A touch screen's buttons come and go with the kind of pointer.
matchMedia('(pointer: coarse)').addEventListener('change', fitCanvas);
watchPixelRatio(fitCanvas);
fitCanvas();

// ===========================================================================
// The keys and the pointer on the canvas
// ===========================================================================

// What waits for the run: the keys and the pointer of the canvas (see
// makeInput), while the newest run is a live one.
const input = makeInput(canvas, { live: liveRun, showSpin });

function liveRun() {
  return current !== null && current.live;
}

// The middle button of a touch screen says what it does next.
function showSpin(spin) {
  const text = spin === 0 ? 'spin' : 'hold';
  if (holdButton.textContent !== text) holdButton.textContent = text;
}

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
    input.pressKey(PadKeys[name]);
  } else if (input.spin === 0) {
    input.pressKey([0, ScanHome]);
  } else {
    const key = input.spin > 0 ? [0, ScanRight] : [0, ScanLeft];
    for (let i = Math.abs(input.spin); i > 0; i--) input.later.push(key);
    input.moved = true;
    input.setSpin(0);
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
    painter.paint(run.frame);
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
      input.reset();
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
      if (run === current && run.live && input.taken()) {
        input.setSpin(view[3]);
        if (input.moved) {
          input.moved = false;
          setAddress(lineWithView(run.line, viewWord(view)));
        }
      }
      // The hold's next key, already counted in the spin.
      if (run === current && input.keys.length === 0 && input.later.length > 0) input.keys.push(...input.later.shift());
    },
    // The frame's wait (see waitForFrame).
    wait(due, wakeUp) {
      waitForFrame(run, due, wakeUp, paint, resume);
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
      return input.take();
    },
  };

  run.cancel = () => {
    run.cancelled = true;
  };
  run.failed = failed;
  run.ended = ended;
  return run;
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

// Makes the instance of the newest run, one at a time.
const makeNewest = newestRunMaker(compiled, () => current);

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

export function runLine(line) {
  if (current !== null) current.cancel();
  current = null;
  cancelAddress();
  clearTerminal();
  showMessage('');
  const refusal = refusalOf(line);
  if (refusal !== null) return refuse(refusal);
  const split = splitWords(line);
  const given = line;
  if (lessMotion.matches) line = heldLine(line, split);
  const words = wordsOf(line);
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
  return lineOfFragment(location.hash.slice(1));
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

// Firefox refuses the rewrites past its limit (200 in 10 seconds) with an
// exception: the line then waits, and is tried again a second later.
const RefusedAddressMs = 1000;

function writeAddress() {
  address.timer = 0;
  if (address.waiting === null) return;
  address.writtenAt = performance.now();
  if (address.waiting !== location.hash) {
    try {
      history.replaceState(null, '', address.waiting);
    } catch {
      address.timer = setTimeout(writeAddress, RefusedAddressMs);
      return;
    }
  }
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

// The link to what the canvas shows: the run's line with its view, while
// the field still holds that line; else the address as it stands.
function pictureLink() {
  const run = last;
  if (run !== null && run.live && run.view !== null && field.value === run.given) {
    setAddress(lineWithView(run.line, viewWord(run.view)), true);
  }
  // A line still waiting for its turn (Firefox refused it for now) is the
  // link all the same.
  return address.timer === 0 ? location.href : new URL(address.waiting, location.href).href;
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
  const page = {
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
  };
  makeInstance(compiled, saveWords(run.line, run.drawnFrom, kind), page, {
    cancelled: () => false,
    made() {},
    ended: (code) => finish(code),
    failed: (what) => finish(-1, String(what)),
  });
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
  emulated: () => painter.emulated(),
  pane,
  keyBytes,
  parseReport,
  fitted,
  fitPicture: (width, height) => (fitter === null ? null : fitPicture(fitter, width, height)),
  viewWord,
  lineWithView,
  heldLine,
  fragmentOf,
  saveWords: (kind) => (last === null ? null : saveWords(last.line, last.drawnFrom, kind)),
};

field.value = lineOfAddress();
if (document.activeElement === document.body) field.focus();
runLine(field.value);
