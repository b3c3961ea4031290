// Keyboard shortcuts: the bindings (defaults overlaid by the stored ones), their
// list in the settings' Shortcuts tab, recording a new combination, and the one
// page-wide key listener that both records and dispatches.
//
// Beyond the four modified shortcuts, the keys a desktop player answers to are
// bindings too: Space plays and pauses, Left and Right seek 5 s, Ctrl+F and "/"
// go to the search box. Keys without a modifier act only while focus is not in a
// text field or a control that uses that key itself.
import { state } from '../state.js';
import { defaultShortcuts } from '../config.js';
import { dom } from '../utils/dom.js';
import { safeGetStorage, safeSetJSON } from '../utils/storage.js';
import { isRecord } from '../utils/values.js';
import { flashToast } from '../ui/toast.js';
import { pauseMusic } from '../player/audio-core.js';
import { addToQueue } from '../queue/queue-manager.js';
import { isCtxMenuOpen } from '../menus/context-menu.js';
import { changeTrack, playMusic } from '../queue/transport.js';

export const SHORTCUTS_KEY = 'orvel_shortcuts';
export const SEEK_STEP_SECONDS = 5;

// The desktop additions, after the four named actions.
export const desktopShortcuts = {
  playPauseKey: { key: 'Space', mod: 'none', label: 'Play / Pause' },
  seekBack: { key: 'ArrowLeft', mod: 'none', label: 'Seek back 5 s' },
  seekForward: { key: 'ArrowRight', mod: 'none', label: 'Seek forward 5 s' },
  focusSearch: { key: 'KeyF', mod: 'ctrl', label: 'Search' },
  focusSearchSlash: { key: 'Slash', mod: 'none', label: 'Search' },
};

export function allDefaultShortcuts() {
  return { ...structuredClone(defaultShortcuts), ...structuredClone(desktopShortcuts) };
}

const MODIFIERS = ['alt', 'ctrl', 'shift', 'none'];
const MOD_NAMES = { alt: 'Alt', ctrl: 'Ctrl', shift: 'Shift' };
export const MODIFIER_HINT = 'Hold Alt, Ctrl or Shift and press a key';
// Keys the page needs for itself: never a shortcut.
const RESERVED_KEYS = new Set(['Escape', 'Enter', 'NumpadEnter', 'Tab']);

function isBinding(record) {
  return (
    record !== null &&
    typeof record === 'object' &&
    typeof record.key === 'string' &&
    record.key !== '' &&
    MODIFIERS.includes(record.mod)
  );
}

// Defaults overlaid by the stored bindings. Damaged JSON gives the defaults; a
// stored record that is not a binding, or names an action we do not have, is
// passed over (that action keeps its default).
export function parseShortcuts(text, defaults = allDefaultShortcuts()) {
  let stored = {};
  try {
    const value = text ? JSON.parse(text) : {};
    if (isRecord(value)) stored = value;
  } catch {
    stored = {};
  }
  const bindings = defaults;
  for (const [id, record] of Object.entries(stored)) {
    if (!(id in bindings) || !isBinding(record)) continue;
    bindings[id] = { key: record.key, mod: record.mod, label: bindings[id].label };
  }
  return bindings;
}

export function loadShortcuts() {
  state.shortcutBindings = parseShortcuts(safeGetStorage(SHORTCUTS_KEY, null));
  return state.shortcutBindings;
}

export function persistShortcuts() {
  safeSetJSON(SHORTCUTS_KEY, state.shortcutBindings);
}

// How a key is written for people: the letter, the digit, the arrow's direction
// or the key's own sign.
const KEY_SIGNS = {
  Slash: '/',
  Backslash: '\\',
  Comma: ',',
  Period: '.',
  Semicolon: ';',
  Quote: "'",
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backquote: '`',
};

export function shortcutText(binding) {
  const code = String(binding.key);
  const key = KEY_SIGNS[code] ?? code.replace('Key', '').replace('Arrow', '').replace('Digit', '');
  if (binding.mod === 'none') return key;
  return `${MOD_NAMES[binding.mod] ?? binding.mod}+${key}`;
}

function heldModifier(event) {
  if (event.altKey) return 'alt';
  if (event.ctrlKey) return 'ctrl';
  if (event.shiftKey) return 'shift';
  return 'none';
}

// Whether a key press starts `binding`. Modified bindings also fire with more
// modifiers held; bare keys only when no modifier is held.
export function matchesBinding(binding, event) {
  if (event.code !== binding.key) return false;
  if (binding.mod === 'none')
    return !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;
  return (
    (binding.mod === 'alt' && event.altKey) ||
    (binding.mod === 'ctrl' && event.ctrlKey) ||
    (binding.mod === 'shift' && event.shiftKey)
  );
}

// What a key press during a recording does: { keep: true } to go on recording,
// { refused: message } to say why not, or { binding } to store.
export function recordedBinding(event, recordingId, bindings) {
  if (['Alt', 'Control', 'Shift', 'Meta'].includes(event.key)) return { keep: true };
  if (!event.code) return { keep: true };
  if (RESERVED_KEYS.has(event.code)) return { refused: `${event.code} is used by the page itself` };
  const mod = heldModifier(event);
  if (mod === 'none') return { keep: true, hint: MODIFIER_HINT };
  const candidate = { key: event.code, mod };
  for (const [id, binding] of Object.entries(bindings)) {
    if (id !== recordingId && binding.key === candidate.key && binding.mod === candidate.mod) {
      return { refused: `${shortcutText(candidate)} is already used by ${binding.label}` };
    }
  }
  return { binding: { ...candidate, label: bindings[recordingId]?.label ?? recordingId } };
}

// Focus in a text field, or in a control that uses this key itself, keeps the key.
export function keyBelongsToFocus(event, target = event.target) {
  const element = typeof target?.closest === 'function' ? target : null;
  if (!element) return false;
  if (
    element.closest(
      'input, textarea, select, [contenteditable=""], [contenteditable="true"], [role="slider"], [role="menu"]',
    )
  )
    return true;
  if (
    event.code === 'Space' &&
    element.closest('button, a[href], [role="button"], [role="tab"], summary')
  )
    return true;
  if (
    event.code.startsWith('Arrow') &&
    element.closest('[role="tab"], [role="tablist"], [role="listbox"], [role="radiogroup"]')
  )
    return true;
  return false;
}

// ---- effects ----

function seekBy(seconds) {
  const audio = dom.audio;
  if (!audio || !state.currentSongId || !Number.isFinite(audio.duration)) return;
  audio.currentTime = Math.min(Math.max(0, audio.currentTime + seconds), audio.duration);
}

function focusSearchBox() {
  const field = dom.songSearchInput;
  if (!field) return;
  field.focus();
  field.select?.();
  field.click(); // as a click on the box does, an empty box offers the recent searches
}

function togglePlayback() {
  if (dom.audio && !dom.audio.paused) pauseMusic();
  else playMusic();
}

// The song under the pointer, else the focused row's.
function songToQueue() {
  if (state.hoveredQueueSong) return state.hoveredQueueSong;
  return (
    document.activeElement?.closest?.('.list-item, .song-card, .queue-item')?.songRecord ?? null
  );
}

const effects = {
  queueAdd: () => {
    const song = songToQueue();
    if (song) addToQueue(song);
  },
  playPause: togglePlayback,
  nextTrack: () => changeTrack(1),
  prevTrack: () => changeTrack(-1),
  playPauseKey: togglePlayback,
  seekBack: () => seekBy(-SEEK_STEP_SECONDS),
  seekForward: () => seekBy(SEEK_STEP_SECONDS),
  focusSearch: focusSearchBox,
  focusSearchSlash: focusSearchBox,
};

// Escape closes the dialog on top (the last open one in the page), through its own
// close button so that the dialog's closing rules run. Open menus close first:
// they answer Escape before this listener.
function closeTopmostDialog() {
  const open = [...document.querySelectorAll('.modal-overlay')].filter(
    (overlay) => overlay.style.display && overlay.style.display !== 'none',
  );
  const top = open[open.length - 1];
  if (!top) return false;
  const close = top.querySelector('.modal-close');
  if (close) close.click();
  else top.style.display = 'none';
  return true;
}

// ---- the list and recording ----

// The bindings by action, in the table's order: an action with several keys
// (Play / Pause on Alt+P and on Space) is one entry with each of its keys.
export function shortcutRows(bindings) {
  const rows = new Map();
  for (const [id, binding] of Object.entries(bindings)) {
    if (!rows.has(binding.label)) rows.set(binding.label, { label: binding.label, keys: [] });
    rows.get(binding.label).keys.push({ id, text: shortcutText(binding) });
  }
  return [...rows.values()];
}

// What the tab says under the list, from the bindings themselves: which keys act
// bare, and how a key is changed.
export function shortcutsHint(bindings) {
  const bare = Object.values(bindings)
    .filter((binding) => binding.mod === 'none')
    .map(shortcutText);
  const unique = [...new Set(bare)];
  const bareText =
    unique.length > 0
      ? `${unique.join(', ')} work on their own while you are not typing in a field. `
      : '';
  return `${bareText}To change a shortcut, click its key and press a new one with Alt, Ctrl or Shift.`;
}

export function renderShortcutsList() {
  const list = document.getElementById('shortcutsList');
  loadShortcuts();
  if (!list) return;
  list.replaceChildren();
  for (const { label, keys } of shortcutRows(state.shortcutBindings)) {
    const row = document.createElement('div');
    row.className = 'shortcut-item';
    const name = document.createElement('span');
    name.className = 'shortcut-label';
    name.textContent = label;
    const chips = document.createElement('span');
    chips.className = 'shortcut-keys';
    for (const { id, text } of keys) {
      const chip = document.createElement('button');
      chip.type = 'button';
      chip.className = 'shortcut-key';
      chip.dataset.shortcutId = id;
      chip.textContent = text;
      chip.setAttribute('aria-label', `${label}: ${text}. Press to change`);
      chips.append(chip);
    }
    row.append(name, chips);
    list.append(row);
  }
  const hint = document.getElementById('shortcutsHint');
  if (hint) hint.textContent = shortcutsHint(state.shortcutBindings);
}

export function resetShortcuts() {
  state.shortcutBindings = allDefaultShortcuts();
  persistShortcuts();
  state.recordingShortcut = null;
  renderShortcutsList();
}

function stopRecording() {
  document.querySelector('.shortcut-key.recording')?.classList.remove('recording');
  state.recordingShortcut = null;
}

let recordingWired = false;

export function setupShortcutRecording() {
  if (recordingWired) return;
  recordingWired = true;
  document.addEventListener(
    'click',
    (event) => {
      const chip = event.target.closest?.('[data-shortcut-id]');
      if (!chip) return;
      event.stopPropagation();
      const previous = document.querySelector('.shortcut-key.recording');
      if (previous && previous !== chip) {
        previous.classList.remove('recording');
        previous.textContent = shortcutText(state.shortcutBindings[previous.dataset.shortcutId]);
      }
      state.recordingShortcut = chip.dataset.shortcutId;
      chip.classList.add('recording');
      chip.textContent = 'press a key...';
    },
    true,
  );
  document.getElementById('resetShortcut')?.addEventListener('click', () => {
    resetShortcuts();
    flashToast('Shortcuts reset to default');
  });
}

function onKeyDown(event) {
  if (state.recordingShortcut) {
    if (event.key === 'Escape') {
      // Escape leaves a recording as it was.
      event.preventDefault();
      event.stopPropagation();
      stopRecording();
      renderShortcutsList();
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    const outcome = recordedBinding(event, state.recordingShortcut, state.shortcutBindings);
    if (outcome.keep) {
      if (outcome.hint) flashToast(outcome.hint);
      return;
    }
    if (outcome.refused) {
      flashToast(outcome.refused, 'error');
      return;
    }
    state.shortcutBindings[state.recordingShortcut] = outcome.binding;
    persistShortcuts();
    stopRecording();
    renderShortcutsList();
    return;
  }
  if (event.key === 'Escape' && !event.defaultPrevented && closeTopmostDialog()) {
    event.preventDefault();
    event.stopImmediatePropagation(); // one press closes one thing: the dialog, not also what lies under it
    return;
  }
  if (event.defaultPrevented || (event.repeat && event.code === 'Space')) return;
  const bindings =
    state.shortcutBindings && Object.keys(state.shortcutBindings).length
      ? state.shortcutBindings
      : loadShortcuts();
  for (const [id, binding] of Object.entries(bindings)) {
    if (!matchesBinding(binding, event)) continue;
    if (binding.mod === 'none' && keyBelongsToFocus(event)) continue;
    if (isCtxMenuOpen()) continue; // the open menu answers the keys
    event.preventDefault();
    effects[id]?.();
  }
}

// A modifier pressed and let go on its own is no shortcut: say what is wanted.
function onKeyUp(event) {
  if (!state.recordingShortcut || !['Alt', 'Control', 'Shift'].includes(event.key)) return;
  if (event.altKey || event.ctrlKey || event.shiftKey) return; // another modifier is still held
  flashToast(MODIFIER_HINT);
}

loadShortcuts();
document.addEventListener('keydown', onKeyDown);
document.addEventListener('keyup', onKeyUp);
