// Small shared helpers: formatting, escaping, artist lists, image addresses,
// colour arithmetic, shuffling, optional host plug-ins, the debug console and scroll motion.
import { imageCdnBaseUrl, debugConsoleUrl } from '../config.js';
import { asText } from './values.js';

export { asText };

export function formatTime(seconds) {
  if (typeof seconds !== 'number' || Number.isNaN(seconds) || seconds < 0) return '0:00';
  if (!Number.isFinite(seconds)) return '0:00';
  const minutes = Math.floor(seconds / 60);
  const rest = Math.floor(seconds - minutes * 60);
  return `${minutes}:${String(rest).padStart(2, '0')}`;
}

export function escapeHtml(value) {
  return String(value ?? '')
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

export function artistList(text) {
  return String(text ?? '')
    .split(',')
    .map((name) => name.trim())
    .filter((name) => name !== '');
}

export function artistLinksHtml(text) {
  return artistList(text)
    .map((name) => {
      const safe = escapeHtml(name);
      return `<span class="artist-link" data-artist="${safe}">${safe}</span>`;
    })
    .join(', ');
}

export function renderArtists(element, text) {
  if (!element) return;
  element.textContent = '';
  const doc = element.ownerDocument;
  artistList(text).forEach((name, index) => {
    if (index > 0) element.appendChild(doc.createTextNode(', '));
    const link = doc.createElement('span');
    link.className = 'artist-link';
    link.dataset.artist = name;
    link.textContent = name;
    element.appendChild(link);
  });
}

export function sanitizeFilename(value) {
  return String(value ?? '')
    .replace(/[^A-Za-z0-9_-]/g, '_')
    .slice(0, 100);
}

export function isArabicText(text) {
  return /[\u0600-\u06FF]/.test(String(text ?? ''));
}

export function getLyricsKey(trackId) {
  return trackId === undefined || trackId === null ? '' : String(trackId).trim();
}

function parseHexColor(color) {
  let hex = String(color ?? '')
    .trim()
    .replace(/^#/, '');
  if (/^[0-9a-fA-F]{3}$/.test(hex))
    hex = hex
      .split('')
      .map((digit) => digit + digit)
      .join('');
  if (!/^[0-9a-fA-F]{6}$/.test(hex)) return null;
  const value = Number.parseInt(hex, 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

function toHex(components) {
  return '#' + components.map((part) => part.toString(16).padStart(2, '0')).join('');
}

// Adds `amount` to each of red, green and blue (capped at 255). A colour that
// is not six hexadecimal digits comes back unchanged.
export function lightenColor(color, amount) {
  const rgb = /^#?[0-9a-fA-F]{6}$/.test(String(color ?? '').trim()) ? parseHexColor(color) : null;
  if (!rgb) return color;
  const step = Number(amount) || 0;
  return toHex(rgb.map((part) => Math.max(0, Math.min(255, Math.round(part + step)))));
}

export function getContrastColor(color) {
  const rgb = parseHexColor(color);
  if (!rgb) return '#ffffff';
  const [red, green, blue] = rgb;
  const brightness = (299 * red + 587 * green + 114 * blue) / 1000;
  return brightness >= 128 ? '#000000' : '#ffffff';
}

const sizedEnding = /\d+x\d+\.(?:jpg|webp|png)$/;

export function getImageUrl(input, size = 750) {
  const reference = String(input ?? '').trim();
  if (!reference) return '';
  let address;
  if (reference.startsWith('https://')) {
    address = sizedEnding.test(reference)
      ? reference.replace(sizedEnding, `${size}x${size}.jpg`)
      : reference;
  } else {
    address = `${imageCdnBaseUrl}/images/${reference.replace(/-/g, '/')}/${size}x${size}.jpg`;
  }
  return `/api/proxy-image?url=${encodeURIComponent(address)}`;
}

// The catalogue's picture addresses end in the size they ask for ("…/640x640.jpg"),
// on their own or inside the image relay's address. Thumbnails (list rows, the
// player bar: at most 56 CSS pixels, so 160 covers three device pixels to one)
// ask for the small size, so that a list never decodes full-size pictures to
// show them a few dozen pixels wide. Other addresses stay as they are.
export const THUMBNAIL_SIZE = 160;
const relayPrefix = '/api/proxy-image?url=';
const sizeEnding = /(\d+)x\d+\.(?:jpg|webp|png)$/;

export function thumbnailAddress(address) {
  const text = asText(address).trim();
  const smaller = (picture) => {
    const size = sizeEnding.exec(picture);
    if (!/^https:\/\//i.test(picture) || !size || Number(size[1]) <= THUMBNAIL_SIZE) return picture;
    return picture.replace(sizeEnding, `${THUMBNAIL_SIZE}x${THUMBNAIL_SIZE}.jpg`);
  };
  if (!text.startsWith(relayPrefix)) return smaller(text);
  let picture;
  try {
    picture = decodeURIComponent(text.slice(relayPrefix.length));
  } catch {
    return text;
  }
  if (encodeURIComponent(picture) !== text.slice(relayPrefix.length)) return text; // not one plain address
  return relayPrefix + encodeURIComponent(smaller(picture));
}

// A picture's two sizes as an image's source set ("small 160w, full 640w"), or
// '' when the address offers no smaller size. With the image's `sizes` set to
// the width it is shown at, a screen of normal density takes the small picture
// and a denser one the full picture.
export function artworkSourceSet(address) {
  const full = asText(address).trim();
  const small = thumbnailAddress(full);
  if (small === full) return '';
  let picture = full;
  try {
    if (full.startsWith(relayPrefix)) picture = decodeURIComponent(full.slice(relayPrefix.length));
  } catch {
    return '';
  }
  return `${small} ${THUMBNAIL_SIZE}w, ${full} ${sizeEnding.exec(picture)[1]}w`;
}

// An artwork address as the page loads it: through the catalogue's image relay.
// Addresses of our own origin (the relay's, the app icon) stay as they are.
export function imageProxyAddress(address) {
  const text = asText(address).trim();
  if (!text) return '';
  if (/^https?:\/\//i.test(text)) return `/api/proxy-image?url=${encodeURIComponent(text)}`;
  return text;
}

export function shuffleSongsCopy(list, random = Math.random) {
  const copy = Array.isArray(list) ? list.slice() : [];
  for (let i = copy.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [copy[i], copy[j]] = [copy[j], copy[i]];
  }
  return copy;
}

// A list may hold the same track more than once. Which of its entries with the
// track at `position` this is (0 for the first)...
export function occurrenceAt(list, position) {
  const id = list[position]?.videoId;
  let count = 0;
  for (let i = 0; i < position; i += 1) if (list[i]?.videoId === id) count += 1;
  return count;
}

// ...and the position of the entry with `videoId` that is that occurrence in
// another list (the first one when it holds fewer; -1 when none).
export function positionOfOccurrence(list, videoId, occurrence) {
  let first = -1;
  let count = 0;
  for (let i = 0; i < list.length; i += 1) {
    if (list[i]?.videoId !== videoId) continue;
    if (first < 0) first = i;
    if (count === occurrence) return i;
    count += 1;
  }
  return first;
}

// `index` moved into 0..length-1, counting on from the other end past either one.
export function wrapIndex(index, length) {
  return ((index % length) + length) % length;
}

// Mobile app containers publish a native storage plug-in; the desktop host has none.
export function getOfflinePlugin() {
  const scope = globalThis;
  return scope.Capacitor?.Plugins?.OfflineStorage || scope.OfflineStorage || undefined;
}

// Adds a classic script to the page once and resolves true when it has run, false
// when it failed to load (a later call then tries again). Large libraries load
// this way when first needed, so that a page that never uses them never parses them.
const scriptLoads = new Map();
export function loadScriptOnce(address) {
  let load = scriptLoads.get(address);
  if (!load) {
    load = new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = address;
      script.onload = () => resolve(true);
      script.onerror = () => {
        scriptLoads.delete(address);
        script.remove();
        resolve(false);
      };
      document.head.appendChild(script);
    });
    scriptLoads.set(address, load);
  }
  return load;
}

export function loadVConsole(callback) {
  if (typeof globalThis.VConsole === 'function') {
    callback();
    return;
  }
  const script = document.createElement('script');
  script.src = debugConsoleUrl;
  script.onload = () => {
    if (typeof globalThis.VConsole === 'function') callback();
  };
  script.onerror = () => {}; // the switch simply has no effect
  document.head.appendChild(script);
}

// Whether the user asked the system for less motion: scrolls then jump instead of gliding.
export function prefersReducedMotion() {
  try {
    return Boolean(globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches);
  } catch {
    return false;
  }
}

// How far a glide has come at `progress` (0 to 1, clamped): fast at first, settling at the end.
export function easeOutCubic(progress) {
  const p = Math.min(1, Math.max(0, progress));
  return 1 - (1 - p) ** 3;
}
