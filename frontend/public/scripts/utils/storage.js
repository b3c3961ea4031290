// Local storage access that never throws: a failed read gives the fallback, a
// failed write (storage unavailable or full) leaves the previous value.

// Set once the page has cleared its storage and is reloading (a reset): what it
// still does on the way out (a track ending, leaving the page) writes nothing.
let sealed = false;

export function sealStorage() {
  sealed = true;
}

function store() {
  try {
    return globalThis.localStorage || null;
  } catch {
    return null; // access itself can throw when storage is disabled
  }
}

export function safeGetStorage(key, fallback = null) {
  try {
    const value = store()?.getItem(key);
    return value === null || value === undefined ? fallback : value;
  } catch {
    return fallback;
  }
}

export function safeSetStorage(key, value) {
  if (sealed) return;
  try {
    store()?.setItem(key, String(value));
  } catch {
    // quota full or storage unavailable: keep going with the value in memory
  }
}

export function safeRemoveStorage(key) {
  try {
    store()?.removeItem(key);
  } catch {
    // nothing to do
  }
}

export function safeGetJSON(key, fallback = null) {
  const text = safeGetStorage(key, null);
  if (text === null || text === '') return fallback;
  try {
    return JSON.parse(text);
  } catch {
    return fallback;
  }
}

// A stored list, or [] for anything else stored: a `{}` or damaged text where a
// list belongs would break every caller that walks it.
export function safeGetList(key) {
  const value = safeGetJSON(key, null);
  return Array.isArray(value) ? value : [];
}

export function safeSetJSON(key, value) {
  let text;
  try {
    text = JSON.stringify(value);
  } catch {
    return; // cyclic or otherwise unserialisable: keep the stored value
  }
  if (text === undefined) return;
  safeSetStorage(key, text);
}
