// Hand-driven animation frames and a stand-in for the audio element's playback
// properties, for page modules that animate or seek.

// Replaces requestAnimationFrame, cancelAnimationFrame and performance.now on the
// global scope. `frames.advance(ms)` moves the clock and runs the frames that
// were pending; `frames.pending()` counts them.
export function installFrames() {
  let now = 1000;
  let nextHandle = 1;
  const callbacks = new Map();
  const saved = {
    requestAnimationFrame: globalThis.requestAnimationFrame,
    cancelAnimationFrame: globalThis.cancelAnimationFrame,
    now: performance.now,
  };
  globalThis.requestAnimationFrame = (callback) => {
    const handle = nextHandle;
    nextHandle += 1;
    callbacks.set(handle, callback);
    return handle;
  };
  globalThis.cancelAnimationFrame = (handle) => {
    callbacks.delete(handle);
  };
  performance.now = () => now;
  return {
    pending: () => callbacks.size,
    advance(ms = 16) {
      now += ms;
      const due = [...callbacks.entries()];
      callbacks.clear();
      for (const [, callback] of due) callback(now);
    },
    // Runs frames of `ms` each until none is pending (at most `limit` frames).
    settle(ms = 16, limit = 200) {
      for (let i = 0; i < limit && callbacks.size > 0; i += 1) this.advance(ms);
    },
    restore() {
      globalThis.requestAnimationFrame = saved.requestAnimationFrame;
      globalThis.cancelAnimationFrame = saved.cancelAnimationFrame;
      performance.now = saved.now;
    },
  };
}

// Gives a jsdom audio element settable currentTime, duration, paused and ended,
// and a play() that starts "playing" and counts its calls.
export function fakePlayback(audio, { currentTime = 0, duration = NaN, paused = true } = {}) {
  const playback = { currentTime, duration, paused, ended: false, playCalls: 0 };
  for (const name of ['currentTime', 'duration', 'paused', 'ended']) {
    Object.defineProperty(audio, name, {
      configurable: true,
      get: () => playback[name],
      set: (value) => {
        playback[name] = value;
      },
    });
  }
  Object.defineProperty(audio, 'play', {
    configurable: true,
    value: () => {
      playback.playCalls += 1;
      playback.paused = false;
      return Promise.resolve();
    },
  });
  Object.defineProperty(audio, 'pause', {
    configurable: true,
    value: () => {
      playback.paused = true;
    },
  });
  return playback;
}

// Fixes an element's layout box (jsdom lays nothing out).
export function setBox(element, { top = 0, height = 0 }) {
  element.getBoundingClientRect = () => ({
    top,
    height,
    bottom: top + height,
    left: 0,
    right: 100,
    width: 100,
    x: 0,
    y: top,
  });
}
