// Themes: the preset table of themes.json, the mode (a preset or "auto", which
// follows the system), custom colours on top, and the theme controls of the
// settings view. A theme is a handful of colour properties on the root element;
// the style sheet draws everything else from them.
import { state } from '../state.js';
import { byId } from '../utils/dom.js';
import { getContrastColor, lightenColor } from '../utils/helpers.js';
import { safeRemoveStorage, safeSetJSON, safeSetStorage } from '../utils/storage.js';
import { isColourText, sanitizeCustomColors, sixDigitColour } from '../utils/theme-values.js';
import { settleReadableColours } from '../player/imageTheme.js';

export const THEME_PROPERTIES = [
  '--bg-deep',
  '--bg-surface',
  '--bg-elevated',
  '--bg-hover',
  '--accent',
  '--accent-glow',
  '--text-main',
  '--text-secondary',
];

// The same six presets as themes.json, for when the file cannot be read.
export const BUILT_IN_THEMES = {
  dark: { label: 'Orvel Dark', css: {} },
  light: {
    label: 'Orvel Light',
    css: { theme: 'light', bg: '#f5f5f7', accent: '#2563eb', text: '#111111' },
  },
  forest: { label: 'Forest', css: { bg: '#0f1a0f', accent: '#4ade80', text: '#e0f0e0' } },
  ocean: { label: 'Ocean', css: { bg: '#0a1628', accent: '#38bdf8', text: '#d0e0f0' } },
  midnight: { label: 'Midnight', css: { bg: '#0d0d1a', accent: '#a78bfa', text: '#e0d0f0' } },
  sunset: { label: 'Sunset', css: { bg: '#1a0d0d', accent: '#fb7185', text: '#f0d0d0' } },
};

// The style sheet's own colours of each block, for judging a custom pair that
// leaves one side to the theme.
const SHEET_COLOURS = {
  dark: { bg: '#08080a', text: '#ffffff' },
  light: { bg: '#f3f4f6', text: '#111827' },
};

export const PICKER_DEFAULTS = { accent: '#3b82f6', bg: '#0a0a0b', text: '#ffffff' };
const CUSTOM_OPTION = '__custom__';
const SAVED_OPTION_PREFIX = '__saved_';
// Below this contrast ratio (the minimum for large text) a text colour is not
// readable on its background, and the contrast colour of the background is used.
export const MIN_TEXT_CONTRAST = 3;

// A preset table as read from the file: entries with a record `css` and a text
// label; bad colours inside an entry are dropped. An unusable file gives null.
export function readPresetTable(value) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return null;
  const table = {};
  for (const [id, entry] of Object.entries(value)) {
    if (entry === null || typeof entry !== 'object') continue;
    const source = entry.css !== null && typeof entry.css === 'object' ? entry.css : {};
    const css = {};
    if (source.theme === 'light') css.theme = 'light';
    const bg = sixDigitColour(source.bg);
    if (bg) css.bg = bg;
    for (const field of ['accent', 'text'])
      if (isColourText(source[field])) css[field] = source[field];
    table[id] = { label: typeof entry.label === 'string' && entry.label ? entry.label : id, css };
  }
  return Object.keys(table).length > 0 ? table : null;
}

export async function loadThemes() {
  let table = null;
  try {
    const response = await fetch('/themes.json');
    if (response.ok) table = readPresetTable(await response.json());
  } catch {
    // the built-in table below
  }
  state.presetThemes = table || { ...BUILT_IN_THEMES };
  // A stored mode that names no preset (the file lost an entry, a damaged value)
  // starts with the dark preset.
  if (state.currentTheme !== 'auto' && !state.presetThemes[state.currentTheme])
    state.currentTheme = 'dark';
  return state.presetThemes;
}

function systemPrefersDark() {
  try {
    return Boolean(window.matchMedia?.('(prefers-color-scheme: dark)').matches);
  } catch {
    return true;
  }
}

// WCAG relative luminance and contrast ratio of two six-digit colours.
function luminance(colour) {
  const value = Number.parseInt(colour.slice(1), 16);
  const [r, g, b] = [(value >> 16) & 255, (value >> 8) & 255, value & 255].map((part) => {
    const channel = part / 255;
    return channel <= 0.03928 ? channel / 12.92 : ((channel + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(first, second) {
  const a = luminance(first);
  const b = luminance(second);
  return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
}

// The colour properties a theme sets, as a list of [property, value]: the
// preset of the mode (the dark preset for an unknown one, nothing in "auto"),
// then the custom colours on top. A custom pair whose text cannot be read on its
// background is kept, but the text shows in the background's contrast colour.
export function themeProperties({ mode, presets, custom, prefersDark }) {
  const properties = [];
  const set = (name, value) => {
    const index = properties.findIndex(([property]) => property === name);
    if (index >= 0) properties.splice(index, 1);
    properties.push([name, value]);
  };
  // Cards are a little lighter than the background. The raised and hover surfaces
  // step away from it: lighter on a dark background, darker on a light one, where
  // lightening would end in white on white (an off switch, a bar's track).
  const setBackground = (bg) => {
    const away = getContrastColor(bg) === '#000000' ? -1 : 1;
    set('--bg-deep', bg);
    set('--bg-surface', lightenColor(bg, 8));
    set('--bg-elevated', lightenColor(bg, 18 * away));
    set('--bg-hover', lightenColor(bg, 32 * away));
  };
  let dataTheme;
  let preset = {};
  if (mode === 'auto') {
    dataTheme = prefersDark ? 'dark' : 'light';
  } else {
    preset = (presets[mode] || presets.dark || BUILT_IN_THEMES.dark).css || {};
    dataTheme = preset.theme === 'light' ? 'light' : 'dark';
    if (preset.bg) setBackground(preset.bg);
    if (preset.accent) set('--accent', preset.accent);
    if (preset.text) set('--text-main', preset.text);
  }
  if (custom) {
    if (custom.bg) setBackground(custom.bg);
    if (custom.accent) set('--accent', custom.accent);
    if (custom.accentGlow) set('--accent-glow', custom.accentGlow);
    if (custom.text) set('--text-main', custom.text);
    if (custom.textSecondary) set('--text-secondary', custom.textSecondary);
    if (custom.bg || custom.text) {
      const bg = custom.bg || preset.bg || SHEET_COLOURS[dataTheme].bg;
      const text = sixDigitColour(
        (custom.text || preset.text || SHEET_COLOURS[dataTheme].text).slice(0, 7),
      );
      if (text && contrastRatio(text, bg) < MIN_TEXT_CONTRAST) {
        const readable = getContrastColor(bg);
        set('--text-main', readable);
        set('--text-secondary', `${readable}99`);
      }
    }
  }
  return { dataTheme, properties };
}

// Puts the current theme on the page, then refreshes the selector and pickers.
export function applyTheme() {
  const root = document.documentElement;
  for (const property of THEME_PROPERTIES) root.style.removeProperty(property);
  const { dataTheme, properties } = themeProperties({
    mode: state.currentTheme,
    presets: state.presetThemes,
    custom: state.customColors,
    prefersDark: systemPrefersDark(),
  });
  root.setAttribute('data-theme', dataTheme);
  for (const [property, value] of properties) root.style.setProperty(property, value);
  settleReadableColours(root);
  populateThemeSelect();
  syncColorPickers();
}

// The stored theme from the built-in table, before themes.json has loaded, so
// that a light theme does not open dark for a moment. The loaded table then
// applies the theme again, with the settings' controls.
export function applyStoredThemeEarly() {
  const root = document.documentElement;
  const { dataTheme, properties } = themeProperties({
    mode: state.currentTheme,
    presets: BUILT_IN_THEMES,
    custom: state.customColors,
    prefersDark: systemPrefersDark(),
  });
  root.setAttribute('data-theme', dataTheme);
  for (const [property, value] of properties) root.style.setProperty(property, value);
  settleReadableColours(root);
}

export function persistTheme() {
  safeSetStorage('orvel_theme', state.currentTheme);
  if (state.customColors && state.currentTheme !== 'auto')
    safeSetJSON('orvel_custom_colors', state.customColors);
  else safeRemoveStorage('orvel_custom_colors');
  applyTheme();
}

function option(value, text, disabled = false) {
  const element = document.createElement('option');
  element.value = value;
  element.textContent = text;
  element.disabled = disabled;
  return element;
}

export function populateThemeSelect() {
  const select = byId('themeSelect');
  if (!select) return;
  const options = [option('auto', 'Auto (follow system)'), option('', '-- Presets --', true)];
  for (const [id, preset] of Object.entries(state.presetThemes))
    options.push(option(id, preset.label));
  if (state.savedThemes.length > 0) {
    options.push(option('', '-- Saved --', true));
    state.savedThemes.forEach((saved, index) =>
      options.push(option(`${SAVED_OPTION_PREFIX}${index}`, saved.name)),
    );
  }
  const custom = state.customColors && state.currentTheme !== 'auto';
  if (custom)
    options.push(option('', '-- Custom --', true), option(CUSTOM_OPTION, 'Custom (current)'));
  select.replaceChildren(...options);
  if (state.currentTheme === 'auto') select.value = 'auto';
  else select.value = custom ? CUSTOM_OPTION : state.currentTheme;
}

// A colour picker takes only lower-case "#rrggbb"; computed values can carry
// blanks, three digits or an alpha pair (the artwork accent).
function pickerValue(...candidates) {
  for (const candidate of candidates) {
    const colour =
      typeof candidate === 'string' ? sixDigitColour(candidate.trim().slice(0, 7)) : null;
    if (colour) return colour;
  }
  return null;
}

export function syncColorPickers() {
  const computed = window.getComputedStyle(document.documentElement);
  const custom = state.customColors || {};
  const pickers = [
    ['themeAccent', custom.accent, '--accent', PICKER_DEFAULTS.accent],
    ['themeBg', custom.bg, '--bg-deep', PICKER_DEFAULTS.bg],
    ['themeText', custom.text, '--text-main', PICKER_DEFAULTS.text],
  ];
  for (const [id, own, property, fallback] of pickers) {
    const picker = byId(id);
    if (picker) picker.value = pickerValue(own, computed.getPropertyValue(property)) || fallback;
  }
}

// The custom colours that the three pickers describe.
export function customColorsFromPickers(accent, bg, text) {
  return {
    accent: accent || PICKER_DEFAULTS.accent,
    bg: bg || PICKER_DEFAULTS.bg,
    text: text || PICKER_DEFAULTS.text,
    textSecondary: text ? `${text}99` : '#a0a0a0',
  };
}

export function chooseThemeOption(value) {
  if (value === CUSTOM_OPTION) return;
  if (value === 'auto') {
    state.currentTheme = 'auto';
    state.customColors = null;
  } else if (value.startsWith(SAVED_OPTION_PREFIX)) {
    const saved = state.savedThemes[Number(value.slice(SAVED_OPTION_PREFIX.length))];
    if (!saved) return;
    state.currentTheme = state.presetThemes[saved.base] ? saved.base : 'dark';
    state.customColors = saved.css ? { ...saved.css } : null;
  } else {
    state.currentTheme = value;
    state.customColors = null;
  }
  persistTheme();
}

export function resetTheme() {
  state.customColors = null;
  state.currentTheme = 'dark';
  safeRemoveStorage('orvel_custom_colors');
  persistTheme();
}

// Appends the current look as a saved theme; answers false when cancelled.
export function saveCurrentTheme(name) {
  const trimmed = typeof name === 'string' ? name.trim() : '';
  if (!trimmed) return false;
  state.savedThemes.push({
    name: trimmed,
    base: state.currentTheme === 'auto' ? 'dark' : state.currentTheme,
    css: state.customColors ? { ...state.customColors } : null,
  });
  safeSetJSON('orvel_saved_themes', state.savedThemes);
  populateThemeSelect();
  return true;
}

// The theme controls of the settings view. Picked colours show at once while
// the picker moves, and are stored when the pick is made (its "change").
export function wireThemeControls() {
  const select = byId('themeSelect');
  select?.addEventListener('change', () => chooseThemeOption(select.value));
  const pickers = ['themeAccent', 'themeBg', 'themeText'].map(byId);
  const fromPickers = () => {
    const [accent, bg, text] = pickers.map((picker) => picker?.value || '');
    state.customColors = sanitizeCustomColors(customColorsFromPickers(accent, bg, text));
  };
  for (const picker of pickers) {
    picker?.addEventListener('input', () => {
      fromPickers();
      applyTheme();
      populateThemeSelect();
    });
    picker?.addEventListener('change', () => {
      fromPickers();
      persistTheme();
    });
  }
  const contrastButtons = [
    ['accentContrastBtn', 'themeAccent'],
    ['bgContrastBtn', 'themeBg'],
    ['textContrastBtn', 'themeText'],
  ];
  for (const [buttonId, pickerId] of contrastButtons) {
    byId(buttonId)?.addEventListener('click', () => {
      const picker = byId(pickerId);
      if (!picker) return;
      picker.value = getContrastColor(picker.value);
      picker.dispatchEvent(new window.Event('input', { bubbles: true }));
      picker.dispatchEvent(new window.Event('change', { bubbles: true }));
    });
  }
  byId('resetThemeBtn')?.addEventListener('click', resetTheme);
  byId('saveThemeBtn')?.addEventListener('click', () =>
    saveCurrentTheme(window.prompt('Theme name:')),
  );
}
