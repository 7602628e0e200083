// The picture alone, for another page's iframe: embed.html#COMMAND-LINE runs
// the line on a canvas fitted to the frame, with a link to the full page
// (index.html) that carries the line and the live view. The wheel, touch
// drags and the keys stay the embedding page's until the picture is clicked
// or tapped, and go back to it when the frame loses the focus.
import {
  DisplayBytes,
  compileModule,
  fitCanvas as fitCanvasTo,
  fitPicture,
  fragmentOf,
  heldLine,
  lineOfFragment,
  lineWithView,
  makeFitter,
  makeInput,
  newestRunMaker,
  makePainter,
  parseReport,
  refusalOf,
  viewWord,
  waitForFrame,
  watchPixelRatio,
  wordsOf,
} from './shared.js';

const canvas = document.getElementById('screen');
const report = document.getElementById('report');
const again = document.getElementById('again');
const full = document.getElementById('full');

const compiled = compileModule();
const painter = makePainter(canvas);
const lessMotion = matchMedia('(prefers-reduced-motion: reduce)');

// ===========================================================================
// The canvas fitted to the frame
// ===========================================================================

// The last fit, for the tests: the room and the canvas in device pixels.
const fitted = { room: [0, 0], picture: [0, 0], across: 0 };
let fitter = null;

// The room is the whole frame, in device pixels.
function fitCanvas() {
  if (fitter === null) return;
  const ratio = window.devicePixelRatio || 1;
  const width = document.documentElement.clientWidth * ratio;
  const height = document.documentElement.clientHeight * ratio;
  const [across, down, factor] = fitCanvasTo(canvas, fitter, width, height, ratio, painter);
  fitted.room = [width, height];
  fitted.picture = [across, down];
  fitted.across = factor;
}

makeFitter(compiled).then((module) => {
  fitter = module;
  fitCanvas();
});
// Again when the frame or its pixel ratio (a zoom, another monitor) changes.
window.addEventListener('resize', fitCanvas);
watchPixelRatio(fitCanvas);

// ===========================================================================
// The keys, the wheel and drags: the picture's only while it has the focus
// ===========================================================================

// The canvas has the focus and the frame has it too: a click outside the
// frame gives the wheel, drags and keys back to the embedding page.
function picked() {
  return document.activeElement === canvas && document.hasFocus();
}

// A finger's drag is the page's scroll until a tap has picked the picture;
// the mouse's drag is a click's, which picks it at once.
const input = makeInput(canvas, {
  live: () => current !== null && current.live,
  takesWheel: picked,
  takesPointer: (event) => event.pointerType === 'mouse' || picked(),
});

// A tap picks the picture; on an ended run, it (or a click, or Enter)
// starts the run again.
canvas.addEventListener('click', () => {
  canvas.focus();
  if (ended()) runLine(given);
});
canvas.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' && ended()) runLine(given);
});

// ===========================================================================
// A run
// ===========================================================================

let given = ''; // the line of the address
let current = null; // the run that owns the canvas, until it ends
let last = null; // the run started last

function ended() {
  return last !== null && last.code !== null && report.hidden;
}

// The console's text as a terminal leaves it: a backspace takes the
// character before it back, CR, NUL and the other control characters show
// as nothing.
function plainText(text) {
  let out = '';
  for (const ch of text) {
    if (ch === '\b') out = out.slice(0, -1);
    else if (ch === '\n' || ch === '\t' || (ch >= ' ' && ch !== '\x7f')) out += ch;
  }
  return out;
}

// What a run that ended this way shows in place of its picture, or null:
// the marked expression that could not be parsed, a runtime error, or
// whatever the console said when no picture came.
function faultOf(run, code) {
  const text = plainText(run.text).replace(/\s+$/, '');
  const parse = parseReport(text);
  if (parse !== null) return parse;
  const runtime = text.lastIndexOf('Runtime error ');
  if (runtime >= 0) return text.slice(runtime);
  if (run.frames === 0) return text === '' ? `ended, status ${code}` : text;
  return null;
}

// The report in place of the picture, or (with null) the picture.
function showReport(text) {
  report.textContent = text ?? '';
  report.hidden = text === null;
  canvas.hidden = text !== null;
}

// The full page with the line and the view that the picture shows now.
function showLink(run) {
  const line = run !== null && run.view !== null ? lineWithView(run.given, viewWord(run.view)) : given;
  const href = `index.html#${fragmentOf(line)}`;
  if (full.getAttribute('href') !== href) full.setAttribute('href', href);
}

function newRun(words, line) {
  const run = {
    words,
    line,
    given,
    view: null,
    made: false,
    cancelled: false,
    code: null,
    live: false,
    text: '',
    frame: new Uint8Array(DisplayBytes),
    dirty: false,
    burstStart: 0,
    frames: 0,
  };
  const decoder = new TextDecoder('utf-8');

  function paint() {
    if (!run.dirty) return;
    painter.paint(run.frame);
    run.dirty = false;
    if (performance.getEntriesByName('ondra-first-frame').length === 0) performance.mark('ondra-first-frame');
  }

  function resume(wakeUp, since) {
    if (run.cancelled) return;
    try {
      wakeUp();
    } catch (e) {
      if (!(e && e.name === 'ExitStatus')) failed(e);
    }
  }

  function failed(e) {
    if (run.code !== null || run.cancelled) return;
    run.text += `\nondra: the page's module failed: ${e}\n`;
    end(-1);
  }

  function end(code) {
    if (run.code !== null) return;
    run.code = code;
    if (run.cancelled) return;
    paint();
    if (current === run) current = null;
    showReport(faultOf(run, code));
    again.hidden = !report.hidden;
  }

  run.page = {
    write(bytes) {
      if (!run.cancelled) run.text += decoder.decode(bytes, { stream: true });
    },
    start(live) {
      run.live = live;
      input.reset();
    },
    stop() {},
    show(display, view) {
      run.frame.set(display);
      run.dirty = true;
      run.view = view;
      run.frames++;
      if (run !== current) return;
      if (run.live && input.taken()) input.setSpin(view[3]);
      if (input.keys.length === 0 && input.later.length > 0) input.keys.push(...input.later.shift());
      showLink(run);
    },
    wait(due, wakeUp) {
      waitForFrame(run, due, wakeUp, paint, resume);
    },
    keyWaiting: () => run === current && input.keys.length > 0,
    nextKey: () => (run === current && input.keys.length > 0 ? input.keys.shift() : -1),
    breakKeyed() {
      const keyed = run === current && input.breakKeyed;
      input.breakKeyed = false;
      return keyed;
    },
    takePointer: () => (run === current ? input.take() : [0, 0, 0]),
  };
  run.cancel = () => {
    run.cancelled = true;
  };
  run.failed = failed;
  run.ended = end;
  return run;
}

// Makes the instance of the newest run, one at a time.
const makeNewest = newestRunMaker(compiled, () => current);

// Runs the line on the canvas, in place of the run before; a line that no
// run can take shows why.
function runLine(line) {
  if (current !== null) current.cancel();
  current = null;
  again.hidden = true;
  showReport(null);
  showLink(null);
  const refusal = refusalOf(line);
  if (refusal !== null) {
    painter.clear();
    showReport(refusal);
    last = null;
    return null;
  }
  const words = wordsOf(lessMotion.matches ? heldLine(line) : line);
  const run = newRun(words, line);
  current = run;
  last = run;
  makeNewest();
  return run;
}

window.addEventListener('hashchange', () => {
  given = lineOfFragment(location.hash.slice(1));
  runLine(given);
});

// What the tests look at.
window.ondra = {
  get run() {
    return last;
  },
  canvas,
  emulated: () => painter.emulated(),
  report,
  fitted,
  fitPicture: (width, height) => (fitter === null ? null : fitPicture(fitter, width, height)),
};

given = lineOfFragment(location.hash.slice(1));
runLine(given);
