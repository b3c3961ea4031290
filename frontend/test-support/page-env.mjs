// Puts a jsdom window's document (and friends) on the global scope, for page
// modules that read `document` when they are evaluated.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { JSDOM } from 'jsdom';

export const publicDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../public');

export function loadPage(url = 'http://127.0.0.1:43117/') {
  const html = fs.readFileSync(path.join(publicDir, 'index.html'), 'utf8');
  return new JSDOM(html, { url });
}

export function installGlobals(dom) {
  globalThis.window = dom.window;
  globalThis.document = dom.window.document;
  // The page raises its own events; the window only takes its own event types.
  globalThis.Event = dom.window.Event;
  globalThis.CustomEvent = dom.window.CustomEvent;
  return dom;
}

// Scripts the page adds at run time. jsdom loads none, so each one is answered from
// `served.scripts` (address -> function that stands for the script's body) or
// fails to load, as an unknown address would; `served.requested` lists them in order.
export function serveScripts(window, scripts = {}) {
  const served = { scripts, requested: [] };
  new window.MutationObserver((records) => {
    for (const record of records) {
      for (const node of record.addedNodes) {
        if (node.nodeName !== 'SCRIPT' || !node.getAttribute('src')) continue;
        const address = node.getAttribute('src');
        served.requested.push(address);
        const body = served.scripts[address];
        if (body) body();
        node.dispatchEvent(new window.Event(body ? 'load' : 'error'));
      }
    }
  }).observe(window.document.head, { childList: true });
  return served;
}

// A local-storage stand-in: `entries` seeds it; `failing` makes every call throw
// (storage disabled); `quota` makes writes above that many characters throw.
export function memoryStorage(entries = {}, { failing = false, quota = Infinity } = {}) {
  const data = new Map(Object.entries(entries));
  const guard = () => {
    if (failing) throw new Error('SecurityError: storage disabled');
  };
  return {
    data,
    getItem(key) {
      guard();
      return data.has(key) ? data.get(key) : null;
    },
    setItem(key, value) {
      guard();
      if (String(value).length > quota) throw new Error('QuotaExceededError');
      data.set(key, String(value));
    },
    removeItem(key) {
      guard();
      data.delete(key);
    },
    clear() {
      guard();
      data.clear();
    },
  };
}
