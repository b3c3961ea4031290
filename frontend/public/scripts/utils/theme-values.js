// Reading stored appearance values. Stored text can be anything (an older build,
// a hand edit, a broken write), so every colour and record is checked here before
// it reaches the page; what fails a check starts with its default instead.
// No imports: `state` reads through these while it is first evaluated.

const hexColour = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const functionalColour =
  /^(?:rgb|hsl)a?\(\s*-?[\d.]+(?:deg|%)?(?:\s*[,\s/]\s*-?[\d.]+%?){2,3}\s*\)$/i;

// A colour the page may put into a colour property: hexadecimal with 3, 4, 6 or
// 8 digits, or rgb()/rgba()/hsl()/hsla() with numbers only.
export function isColourText(value) {
  if (typeof value !== 'string') return false;
  const text = value.trim();
  return hexColour.test(text) || functionalColour.test(text);
}

// "#rgb" or "#rrggbb" as lower-case "#rrggbb"; anything else gives null.
export function sixDigitColour(value) {
  if (typeof value !== 'string') return null;
  let hex = value.trim().replace(/^#/, '');
  if (/^[0-9a-f]{3}$/i.test(hex))
    hex = hex
      .split('')
      .map((digit) => digit + digit)
      .join('');
  return /^[0-9a-f]{6}$/i.test(hex) ? `#${hex.toLowerCase()}` : null;
}

// Custom colours keep each field that is a colour of its kind: the background is
// lightened for the surfaces, so it must be six (or three) digits. A record with
// no usable field counts as none.
export function sanitizeCustomColors(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const colours = {};
  const bg = sixDigitColour(value.bg);
  if (bg) colours.bg = bg;
  for (const field of ['accent', 'text', 'textSecondary', 'accentGlow']) {
    if (isColourText(value[field])) colours[field] = value[field].trim();
  }
  return Object.keys(colours).length > 0 ? colours : null;
}

// Saved themes keep the entries that have a name; a damaged `css` becomes none
// and a missing `base` the dark preset.
export function sanitizeSavedThemes(value) {
  if (!Array.isArray(value)) return [];
  const themes = [];
  for (const entry of value) {
    if (
      entry === null ||
      typeof entry !== 'object' ||
      typeof entry.name !== 'string' ||
      !entry.name.trim()
    )
      continue;
    themes.push({
      name: entry.name.trim(),
      base: typeof entry.base === 'string' && entry.base ? entry.base : 'dark',
      css: sanitizeCustomColors(entry.css),
    });
  }
  return themes;
}

// A theme mode as stored: "auto" or a preset id. Whether the id names a preset is
// known only once the presets have loaded; until then any plain id is kept.
export function sanitizeThemeName(value) {
  return typeof value === 'string' && /^[A-Za-z0-9_-]{1,64}$/.test(value) ? value : 'dark';
}
