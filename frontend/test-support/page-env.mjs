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
  return dom;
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
    getItem(key) { guard(); return data.has(key) ? data.get(key) : null; },
    setItem(key, value) {
      guard();
      if (String(value).length > quota) throw new Error('QuotaExceededError');
      data.set(key, String(value));
    },
    removeItem(key) { guard(); data.delete(key); },
    clear() { guard(); data.clear(); },
  };
}
