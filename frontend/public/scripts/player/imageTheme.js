// The page's accent colour taken from the playing track's artwork: the average
// of the artwork's coloured mid-tone pixels, sampled from a 40 x 40 reduction.

const SAMPLE_SIZE = 40;
const MIN_BRIGHTNESS = 30;
const MAX_BRIGHTNESS = 225;
const MIN_SPREAD = 20;

function hexByte(value) {
  const byte = Math.max(0, Math.min(255, Math.round(Number(value) || 0)));
  return byte.toString(16).padStart(2, '0');
}

// "#rrggbbaa" from components 0..255 and an alpha 0..1.
export function rgbaToHex(r, g, b, a) {
  return `#${hexByte(r)}${hexByte(g)}${hexByte(b)}${hexByte(Number(a) * 255)}`;
}

// `pixels`: RGBA bytes, four per pixel (alpha is ignored). Keeps pixels that are
// neither near black nor near white and not grey; answers their average, or
// the first pixel's colour when none qualifies.
export function extractAccentColor(pixels) {
  let red = 0;
  let green = 0;
  let blue = 0;
  let kept = 0;
  for (let i = 0; i + 2 < pixels.length; i += 4) {
    const r = pixels[i];
    const g = pixels[i + 1];
    const b = pixels[i + 2];
    const brightness = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const spread = Math.max(r, g, b) - Math.min(r, g, b);
    if (brightness >= MIN_BRIGHTNESS && brightness <= MAX_BRIGHTNESS && spread >= MIN_SPREAD) {
      red += r;
      green += g;
      blue += b;
      kept += 1;
    }
  }
  if (kept === 0) return rgbaToHex(pixels[0] ?? 0, pixels[1] ?? 0, pixels[2] ?? 0, 1);
  return rgbaToHex(Math.round(red / kept), Math.round(green / kept), Math.round(blue / kept), 1);
}

function decodeImage(address) {
  return new Promise((resolve, reject) => {
    const image = new Image();
    image.onload = () => resolve(image);
    image.onerror = () => reject(new Error('artwork does not decode'));
    image.src = address;
  });
}

const relayPrefix = '/api/proxy-image?';

// The artwork's address on the catalogue's image relay. Catalogue records may
// already carry a relay address; it is used as it is, since the relay takes
// only image addresses of the image host, not its own.
export function relayAddress(imageUrl) {
  const address = String(imageUrl);
  return address.startsWith(relayPrefix)
    ? address
    : `${relayPrefix}url=${encodeURIComponent(address)}`;
}

// Fetches the artwork through the catalogue's image relay and answers its
// accent colour; rejects on an empty address, a refused request or an image
// that does not decode.
export async function getImageColors(imageUrl) {
  if (!imageUrl) throw new Error('no artwork address');
  const response = await fetch(relayAddress(imageUrl));
  if (!response.ok) throw new Error(`artwork request answered ${response.status}`);
  const bytes = await response.blob();
  const objectUrl = URL.createObjectURL(bytes);
  try {
    const image = await decodeImage(objectUrl);
    const canvas = document.createElement('canvas');
    canvas.width = SAMPLE_SIZE;
    canvas.height = SAMPLE_SIZE;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    if (!context) throw new Error('no drawing surface');
    context.drawImage(image, 0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
    return extractAccentColor(context.getImageData(0, 0, SAMPLE_SIZE, SAMPLE_SIZE).data);
  } finally {
    URL.revokeObjectURL(objectUrl);
  }
}

// ---- a readable accent ----

// Text in the accent colour must stand out from the page's background: an
// accent below this contrast ratio is lightened or darkened, keeping its hue.
export const MIN_ACCENT_CONTRAST = 4.5;
// A part of a control that is not text (a bar's track, its filled share) against what is next to it.
export const MIN_PART_CONTRAST = 3;

// [r, g, b] (0..255) and alpha (0..1) of "#rgb", "#rrggbb" or "#rrggbbaa"; null otherwise.
function parseColor(text) {
  let hex = String(text ?? '')
    .trim()
    .replace(/^#/, '')
    .toLowerCase();
  if (/^[0-9a-f]{3}$/.test(hex)) hex = hex.replace(/./g, '$&$&');
  if (!/^[0-9a-f]{6}([0-9a-f]{2})?$/.test(hex)) return null;
  const byte = (i) => Number.parseInt(hex.slice(i, i + 2), 16);
  return {
    rgb: [byte(0), byte(2), byte(4)],
    alpha: hex.length === 8 ? byte(6) / 255 : 1,
  };
}

/** @param {number[]} rgb */
function relativeLuminance([r, g, b]) {
  const linear = (c) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The contrast ratio of two colours, 1 to 21; NaN when either is not a hex colour.
export function contrastRatio(first, second) {
  const a = parseColor(first);
  const b = parseColor(second);
  if (!a || !b) return Number.NaN;
  const [light, dark] = [relativeLuminance(a.rgb), relativeLuminance(b.rgb)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

/** @param {number[]} rgb */
function rgbToHsl([r, g, b]) {
  const [R, G, B] = [r / 255, g / 255, b / 255];
  const max = Math.max(R, G, B);
  const min = Math.min(R, G, B);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h;
  if (max === R) h = (G - B) / d + (G < B ? 6 : 0);
  else if (max === G) h = (B - R) / d + 2;
  else h = (R - G) / d + 4;
  return [h / 6, s, l];
}

function hslToRgb([h, s, l]) {
  if (s === 0) return [l, l, l].map((v) => Math.round(v * 255));
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  const channel = (t) => {
    const u = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    if (u < 1 / 6) return p + (q - p) * 6 * u;
    if (u < 1 / 2) return q;
    if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
    return p;
  };
  return [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)].map((v) => Math.round(v * 255));
}

// `accent` moved in lightness (hue and saturation kept) just far enough for
// text in it to reach `minRatio` against `background`: lighter on a dark
// background, darker on a light one (the other way when that way cannot reach
// it). A readable accent, or colours that do not parse, come back unchanged.
export function readableAccent(accent, background, minRatio = MIN_ACCENT_CONTRAST) {
  const colour = parseColor(accent);
  const ground = parseColor(background);
  if (!colour || !ground) return accent;
  if (contrastRatio(accent, background) >= minRatio) return accent;
  const [h, s, l] = rgbToHsl(colour.rgb);
  const groundLuminance = relativeLuminance(ground.rgb);
  const ratioAt = (lightness) =>
    contrastRatio(rgbaToHex(...hslToRgb([h, s, lightness]), 1), background);
  const directions = groundLuminance < 0.18 ? [1, 0] : [0, 1];
  for (const end of directions) {
    if (ratioAt(end) < minRatio) continue;
    // Bisect between the original lightness and the end that reaches the ratio.
    let near = l;
    let far = end;
    for (let i = 0; i < 24; i += 1) {
      const mid = (near + far) / 2;
      if (ratioAt(mid) >= minRatio) far = mid;
      else near = mid;
    }
    return rgbaToHex(...hslToRgb([h, s, far]), colour.alpha);
  }
  return accent;
}

// `colour` as the opaque colour it shows over `ground` (a colour with an alpha pair is
// blended); colours that do not parse come back unchanged.
function overGround(colour, ground) {
  const top = parseColor(colour);
  const under = parseColor(ground);
  if (!top || !under || top.alpha === 1) return colour;
  const mixed = top.rgb.map((channel, i) => channel * top.alpha + under.rgb[i] * (1 - top.alpha));
  return rgbaToHex(...mixed, 1);
}

// Text on the accent's fill (buttons, the signed-in badge): white or near black,
// whichever stands out more.
export function textOnAccent(accent) {
  const onWhite = contrastRatio('#ffffff', accent);
  const onBlack = contrastRatio('#111111', accent);
  if (Number.isNaN(onWhite)) return '#ffffff';
  return onWhite >= onBlack ? '#ffffff' : '#111111';
}

// The track of the seek and volume bars: the hover surface moved far enough from each of
// `grounds` (the deck's and the full player's backgrounds) to stand out from both. A little above
// 3:1, since the deck is see-through and what scrolls under it shifts its colour.
const TRACK_CONTRAST = 3.3;
export function barTrack(hover, grounds) {
  return grounds.reduce((colour, ground) => readableAccent(colour, ground, TRACK_CONTRAST), hover);
}

// The theme's text colours made readable on `surface`, the page's surface that is
// nearest to them in lightness (the hover and active-row surface): the accent, the
// secondary and muted greys and the error red reach 4.5:1 there, so they do on every surface.
// With a `track`, the accent as a bar's filled share also stands out from that track.
/** @param {{ surface: string, accent: string, secondary?: string, muted?: string, error?: string, track?: string }} colours */
export function readablePalette({ surface, accent, secondary, muted, error, track }) {
  const palette = {};
  const readable = (colour) => readableAccent(overGround(colour, surface), surface);
  if (accent) palette['--accent'] = readable(accent);
  if (secondary) palette['--text-secondary'] = readable(secondary);
  if (muted) palette['--text-muted'] = readable(muted);
  if (error) palette['--text-error'] = readable(error);
  palette['--on-accent'] = textOnAccent(palette['--accent'] ?? accent);
  if (track) {
    palette['--bar-track'] = track;
    palette['--bar-accent'] = readableAccent(
      palette['--accent'] ?? accent,
      track,
      MIN_PART_CONTRAST,
    );
  }
  return palette;
}

// The theme's own colours as the last settle read them: an artwork accent is made
// readable against these without reading the page's style back.
let themeColours = null; // { background, surface, track }

// Applies `readablePalette` to the page's current colours. Runs after every change
// of theme; the muted grey, the error red and the text on the accent start again
// from the style sheet's values each time.
export function settleReadableColours(root = document.documentElement) {
  for (const name of ['--text-muted', '--text-error', '--on-accent'])
    root.style.removeProperty(name);
  const computed = window.getComputedStyle(root);
  const read = (name) => computed.getPropertyValue(name).trim();
  const track = barTrack(read('--bg-hover'), [read('--bg-surface'), read('--bg-deep')]);
  const palette = readablePalette({
    surface: read('--bg-hover'),
    accent: read('--accent'),
    secondary: read('--text-secondary'),
    muted: read('--text-muted'),
    error: read('--text-error'),
    track,
  });
  themeColours = { background: read('--bg-deep'), surface: read('--bg-hover'), track };
  for (const [name, value] of Object.entries(palette)) {
    if (value && value !== read(name)) root.style.setProperty(name, value);
  }
}

// Puts `colour` (an artwork's) on the page as its accent, readable on the theme's
// background and surfaces, with the text on accent fills following it. A change of
// a custom property on the root restyles the whole page, and the engine keeps part
// of what each such restyle allocates until it next releases memory: a new accent is
// one change of the root's style (no read-back between removals and writes), and
// the same accent again none.
export function applyAccentColor(colour, root = document.documentElement) {
  if (!themeColours?.surface) settleReadableColours(root);
  const { background, surface, track } = themeColours;
  const palette = readablePalette({
    surface,
    accent: readableAccent(colour, background),
    track,
  });
  for (const [name, value] of Object.entries(palette)) {
    if (value && root.style.getPropertyValue(name) !== value) root.style.setProperty(name, value);
  }
}
