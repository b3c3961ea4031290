// Operations that the audio engine and the entry module call in areas that live
// in their own modules (play queue, lyrics, presence, media session, offline
// store, navigation, catalogue pages, search, themes, settings). Such a module
// hands its operations over once, when it is evaluated:
//
//   provideOperations({ loadLyricsForTrack, prefetchLyricsForSongs });
//
// and the entry module imports it before its own body runs. A call to an
// operation that no module has provided answers undefined and logs an error,
// so a missing area shows in the console instead of failing silently.
//
// A failure inside a provided operation stays with it: it is logged and the
// caller goes on, as background work must never break playback.

const operations = new Map();

export function provideOperations(entries) {
  for (const [name, operation] of Object.entries(entries)) {
    if (typeof operation !== 'function')
      throw new TypeError(`operation "${name}" is not a function`);
    operations.set(name, operation);
  }
}

export function hasOperation(name) {
  return operations.has(name);
}

function reportMissing(name) {
  console.error(`No module provides the operation "${name}".`);
}

// The operation itself, for callers that need its own failures (a rejected
// promise, a throw); undefined, with an error logged, when none is provided.
export function getOperation(name) {
  const operation = operations.get(name);
  if (!operation) reportMissing(name);
  return operation;
}

// Runs the named operation with `args`. Answers its result; a promise result
// settles to undefined instead of rejecting when the operation fails.
export function callOperation(name, ...args) {
  const operation = operations.get(name);
  if (!operation) {
    reportMissing(name);
    return undefined;
  }
  let result;
  try {
    result = operation(...args);
  } catch (error) {
    console.error(`${name} failed:`, error);
    return undefined;
  }
  if (result && typeof result.then === 'function') {
    return Promise.resolve(result).catch((error) => {
      console.error(`${name} failed:`, error);
      return undefined;
    });
  }
  return result;
}

// Test support: forget every provided operation.
export function clearOperations() {
  operations.clear();
}
