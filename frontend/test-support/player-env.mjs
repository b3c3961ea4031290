// The page in jsdom with small stand-ins for what jsdom cannot do: an audio
// element that plays, pauses and reports a duration, the DASH library, and a
// fetch whose answers the test hands out one by one.
import { loadPage, installGlobals, memoryStorage, serveScripts } from './page-env.mjs';

// Loads index.html and puts its window on the global scope, with the browser
// globals that the player modules use. Call before importing any page module.
export function installPlayerPage({ url = 'http://127.0.0.1:43117/', storage = {} } = {}) {
  const page = installGlobals(loadPage(url));
  const { window } = page;
  for (const name of [
    'Event',
    'HTMLImageElement',
    'Image',
    'KeyboardEvent',
    'MouseEvent',
    'ErrorEvent',
    'HashChangeEvent',
  ]) {
    globalThis[name] = window[name];
  }
  Object.defineProperty(globalThis, 'navigator', {
    value: window.navigator,
    configurable: true,
    writable: true,
  });
  globalThis.localStorage = memoryStorage(storage);
  // Repeating timers belong to the window, so that closing it ends them (and
  // the test process with them).
  globalThis.setInterval = window.setInterval.bind(window);
  globalThis.clearInterval = window.clearInterval.bind(window);
  Object.defineProperty(window.document, 'visibilityState', {
    value: 'visible',
    configurable: true,
  });
  const audio = fakeAudio(window.document.getElementById('audio'));
  // Audio elements the page makes later (the standby for a gapless switch) play the same way.
  const createElement = window.document.createElement.bind(window.document);
  window.document.createElement = (name, options) => {
    const element = createElement(name, options);
    return String(name).toLowerCase() === 'audio' ? fakeAudio(element) : element;
  };
  const served = serveScripts(window);
  return { page, window, document: window.document, audio, served };
}

// Gives the page's <audio> a playable state: `paused`, `ended`, `duration`,
// `currentTime`, `seeking`, `readyState` and `error` are plain fields; play()
// answers per `refusePlay`.
export function fakeAudio(element) {
  const media = {
    paused: true,
    ended: false,
    duration: NaN,
    currentTime: 0,
    seeking: false,
    readyState: 0,
    error: null,
  };
  for (const key of Object.keys(media)) {
    Object.defineProperty(element, key, {
      configurable: true,
      get: () => media[key],
      set: (value) => {
        media[key] = value;
      },
    });
  }
  element.refusePlay = false;
  element.playCalls = 0;
  element.play = () => {
    element.playCalls += 1;
    if (element.refusePlay) return Promise.reject(new Error('NotAllowedError'));
    media.paused = false;
    element.dispatchEvent(new element.ownerDocument.defaultView.Event('play'));
    return Promise.resolve();
  };
  element.pause = () => {
    if (media.paused) return;
    media.paused = true;
    element.dispatchEvent(new element.ownerDocument.defaultView.Event('pause'));
  };
  element.load = () => {};
  return element;
}

// A stand-in for the DASH library: every player it makes is kept in `players`.
// A player notes its settings, its element, every source attached to it in
// `sources` (null for a detach), its handlers as a flat [type, handler, ...]
// list, and whether it was destroyed; `emit(type)` calls the handlers of a type.
export function fakeDashLibrary() {
  const players = [];
  const MediaPlayer = () => ({
    create() {
      const player = {
        settings: [],
        initialized: null,
        view: null,
        sources: [],
        listeners: [],
        destroyed: false,
        autoPlay: null,
        updateSettings(settings) {
          player.settings.push(settings);
        },
        setAutoPlay(value) {
          player.autoPlay = value;
        },
        on(type, listener) {
          player.listeners.push(type, listener);
        },
        off(type, listener) {
          for (let i = 0; i < player.listeners.length; i += 2) {
            if (player.listeners[i] === type && player.listeners[i + 1] === listener) {
              player.listeners.splice(i, 2);
              return;
            }
          }
        },
        emit(type) {
          for (let i = 0; i < player.listeners.length; i += 2)
            if (player.listeners[i] === type) player.listeners[i + 1]();
        },
        initialize(element, address, autoPlay) {
          player.initialized = { element, address, autoPlay };
          player.autoPlay = autoPlay;
          player.view = element ?? null;
          if (address) player.sources.push(address);
        },
        attachView(element) {
          player.view = element;
        },
        attachSource(address) {
          player.sources.push(address);
        },
        destroy() {
          player.destroyed = true;
        },
      };
      players.push(player);
      return player;
    },
  });
  MediaPlayer.events = {
    ERROR: 'error',
    PLAYBACK_PLAYING: 'playbackPlaying',
    PLAYBACK_PAUSED: 'playbackPaused',
  };
  return { players, MediaPlayer };
}

// fetch() whose requests wait until the test answers them:
//   const net = pendingFetch(); globalThis.fetch = net.fetch;
//   net.requests[0].answer(200, 'bytes') / .fail(error)
// Aborting a request's signal rejects it, as a browser does.
export function pendingFetch() {
  const requests = [];
  const fetch = (address, init = {}) =>
    new Promise((resolve, reject) => {
      const request = {
        address: String(address),
        signal: init.signal,
        settled: false,
        answer(status, body = '') {
          if (request.settled) return;
          request.settled = true;
          resolve(new Response(status === 204 ? null : body, { status }));
        },
        fail(error = new TypeError('Failed to fetch')) {
          if (request.settled) return;
          request.settled = true;
          reject(error);
        },
      };
      init.signal?.addEventListener('abort', () =>
        request.fail(new DOMException('aborted', 'AbortError')),
      );
      requests.push(request);
    });
  return { fetch, requests, to: (part) => requests.filter((r) => r.address.includes(part)) };
}

// Lets pending promise callbacks (and a macrotask's worth of them) run.
export function settle() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}
