// The page's side of the Discord presence: finds the host's bound methods and
// hands them the now-playing activity. Inside the desktop host the binding is
// `window.App` (published by the host's bridge scripts); a shell that generates
// a binding module beside the page is tried first. Without either, the page
// runs in a plain browser and posts the activity to the server instead, for the
// rest of its life.
//
// Both calls are fire-and-forget: they resolve to nothing and swallow every
// failure, since presence must never disturb playback. The next update simply
// tries again.
import { shareBaseUrl } from '../config.js';
import { asText } from './values.js';

export const PRESENCE_BUTTON_LABEL = 'Play On Orvel';

const bindingModuleUrl = new URL('../../bindings/app.js', import.meta.url).href;

let binding = null;
let serverFallback = false;
let bindingSearch = null; // the search in progress, shared by overlapping calls

function isBinding(candidate) {
  return (
    Boolean(candidate) &&
    typeof candidate.UpdateDiscordPresence === 'function' &&
    typeof candidate.ClearDiscordPresence === 'function'
  );
}

async function loadBindingModule() {
  try {
    return await import(bindingModuleUrl);
  } catch {
    return null; // not generated for this shell
  }
}

async function searchBinding() {
  const module = await loadBindingModule();
  if (isBinding(module)) binding = module;
  else if (isBinding(globalThis.App)) binding = globalThis.App;
  else serverFallback = true;
  return binding;
}

// The bound object, or null in server-fallback mode.
async function findBinding() {
  if (binding) return binding;
  if (serverFallback) return null;
  if (!bindingSearch) {
    bindingSearch = searchBinding().finally(() => {
      bindingSearch = null;
    });
  }
  return bindingSearch;
}

function wholeSeconds(value) {
  const number = Number(value);
  return Number.isFinite(number) && number > 0 ? Math.floor(number) : 0;
}

// A length in whole seconds from "m:ss", "h:mm:ss" or a number of seconds.
// Anything else (a bare text number, other shapes, garbage) reads as 0.
export function parseDuration(value) {
  if (value === undefined || value === null || value === '') return 0;
  let seconds;
  if (typeof value === 'number') {
    seconds = value;
  } else {
    const parts = String(value)
      .split(':')
      .map((part) => Number(part));
    if (parts.length === 2) seconds = parts[0] * 60 + parts[1];
    else if (parts.length === 3) seconds = parts[0] * 3600 + parts[1] * 60 + parts[2];
    else seconds = 0;
  }
  return Number.isFinite(seconds) && seconds > 0 ? Math.trunc(seconds) : 0;
}

// The web site's address of a track: the site's root, then "#track/" and the id.
export function trackShareUrl(trackId) {
  const root = shareBaseUrl.endsWith('/') ? shareBaseUrl : `${shareBaseUrl}/`;
  return `${root}#track/${encodeURIComponent(asText(trackId))}`;
}

async function postToServer(path, body) {
  const init = { method: 'POST' };
  if (body !== undefined) {
    init.headers = { 'Content-Type': 'application/json' };
    init.body = JSON.stringify(body);
  }
  const response = await fetch(path, init);
  response.body?.cancel().catch(() => {}); // the answer is not used
}

export async function updateDiscordPresence(
  song,
  artist,
  duration,
  elapsed,
  thumb,
  buttonLabel,
  buttonUrl,
) {
  const title = asText(song);
  const artistText = asText(artist);
  const length = parseDuration(duration);
  const position = wholeSeconds(elapsed);
  const artwork = asText(thumb);
  try {
    const bound = await findBinding();
    if (bound) {
      await bound.UpdateDiscordPresence(
        title,
        artistText,
        length,
        position,
        artwork,
        asText(buttonLabel),
        asText(buttonUrl),
      );
      return;
    }
    await postToServer('/api/discord/presence', {
      song: title,
      artist: artistText,
      duration: length,
      elapsed: position,
      thumb: artwork,
    });
  } catch {
    // Discord not running, host or server unreachable: no activity this time
  }
}

export async function clearDiscordPresence() {
  try {
    const bound = await findBinding();
    if (bound) {
      await bound.ClearDiscordPresence();
      return;
    }
    await postToServer('/api/discord/clear');
  } catch {
    // nothing shown, nothing to clear
  }
}

// Test support: forget the binding that was found.
export function forgetPresenceBinding() {
  binding = null;
  serverFallback = false;
  bindingSearch = null;
}
