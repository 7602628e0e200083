// The page's side of the web host and the web screen (platform/host_web.cpp,
// platform/screens/web.cpp): each call hands over to the object that the page
// gives the module instance as its "ondraPage" (web/ondra.js, or the test's
// runner in node).
mergeInto(LibraryManager.library, {
  OndraPageWrite: function (bytes, count, error) {
    Module['ondraPage'].write(HEAPU8.subarray(bytes, bytes + count), error !== 0);
  },
  // The complete file of --output, copied out of the module's memory, for
  // the page to download; the tests' runner in node keeps none.
  OndraPageFile: function (name, nameLength, bytes, count) {
    var page = Module['ondraPage'];
    if (page.download) {
      var text = new TextDecoder().decode(HEAPU8.subarray(name, name + nameLength));
      page.download(text, HEAPU8.slice(bytes, bytes + count));
    }
  },
  OndraPageNow: function () {
    return performance.now();
  },
  OndraPageStart: function (live) {
    Module['ondraPage'].start(live !== 0);
  },
  OndraPageStop: function () {
    Module['ondraPage'].stop();
  },
  // The frame, and the view that the viewer goes on from: azimuth index,
  // elevation, exaggeration in tenths, speed.
  OndraPageShow: function (display, count, azimuthIndex, elevation, tenths, speed) {
    Module['ondraPage'].show(HEAPU8.subarray(display, display + count), [azimuthIndex, elevation, tenths, speed]);
  },
  // The only call that lets the page run: the frame's wait. The page wakes
  // the run when the frame is due, or at once (then nothing unwinds).
  OndraPageWait: function (due) {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['ondraPage'].wait(due, wakeUp);
    });
  },
  OndraPageKeyWaiting: function () {
    return Module['ondraPage'].keyWaiting() ? 1 : 0;
  },
  OndraPageNextKey: function () {
    return Module['ondraPage'].nextKey();
  },
  OndraPageBreak: function () {
    return Module['ondraPage'].breakKeyed() ? 1 : 0;
  },
  OndraPagePointer: function (out) {
    var taken = Module['ondraPage'].takePointer();
    HEAP32[out >> 2] = taken[0];
    HEAP32[(out >> 2) + 1] = taken[1];
    HEAP32[(out >> 2) + 2] = taken[2];
  },
});
