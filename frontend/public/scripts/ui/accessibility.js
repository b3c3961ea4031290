// Keyboard and screen-reader access for the whole page, in one place so that every
// view gets it the same way, including lists that are drawn later:
// - the seek bars are sliders (arrows, Page Up/Down, Home, End) that read as times,
//   the volume sliders read as percent;
// - tab bars answer the arrow keys and tell which tab is selected;
// - dialogs hold the focus while open and give it back to what opened them;
// - rows and cards that act on click are reached with Tab and act on Enter or Space;
//   the arrow keys move between the rows of one list;
// - switches that show their state with the `active` class (shuffle, repeat) tell it
//   as pressed or not;
// - `announce` and the toast are polite live regions.
// The markup and the view functions keep drawing as they do; rows, tab bars and
// dialogs are found as they enter the page.
import { dom, showAttribute } from '../utils/dom.js';
import { formatTime } from '../utils/helpers.js';
import { toastElement } from './toast.js';
import { isFullPlayerOpen } from '../player/player-ui.js';
import { onAudioEvent } from '../player/audio-element.js';

export const SEEK_KEY_STEP_S = 5;
export const SEEK_PAGE_STEP_S = 30;

// Elements that act on click but are not controls of their own.
const ACTIVATABLE = [
  '.list-item',
  '.song-card',
  '.album-track-row',
  '.artist-track-item',
  '.queue-item',
  '.artist-album-card',
  '.recent-quick-card',
  '.artist-link',
  '#trackThumb',
  '.offline-item:has(> .offline-item-del)',
  '.offline-errored-header',
].join(', ');
// Rows that the up and down arrows walk through.
const ROW_KINDS = ['list-item', 'album-track-row', 'artist-track-item', 'queue-item'];
const FOCUSABLE = [
  'a[href]',
  'button:not([disabled])',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');
const TAB_LISTS = '.tab-list, .auth-tabs';
const TABS = '.search-tab, .auth-tab';

// ---- pure pieces ----

// Where a key press moves a slider of `min`..`max` now at `value`; null for other keys.
export function sliderKeyTarget(key, { value, min = 0, max, step, page }) {
  let target;
  switch (key) {
    case 'ArrowRight':
    case 'ArrowUp':
      target = value + step;
      break;
    case 'ArrowLeft':
    case 'ArrowDown':
      target = value - step;
      break;
    case 'PageUp':
      target = value + page;
      break;
    case 'PageDown':
      target = value - page;
      break;
    case 'Home':
      target = min;
      break;
    case 'End':
      target = max;
      break;
    default:
      return null;
  }
  return Math.min(Math.max(target, min), max);
}

// What a screen reader says for a playback position: "1:05 of 3:20".
export function seekValueText(position, duration) {
  if (!Number.isFinite(duration) || duration <= 0) return 'No track loaded';
  return `${formatTime(Math.max(0, position || 0))} of ${formatTime(duration)}`;
}

// The next focus of a tab bar or row list for a key: index into `count` items, or -1.
export function rovingIndex(key, at, count, { horizontal = true } = {}) {
  if (count === 0) return -1;
  const forward = horizontal ? 'ArrowRight' : 'ArrowDown';
  const back = horizontal ? 'ArrowLeft' : 'ArrowUp';
  if (key === forward) return at < 0 ? 0 : (at + 1) % count;
  if (key === back) return at < 0 ? count - 1 : (at - 1 + count) % count;
  if (key === 'Home') return 0;
  if (key === 'End') return count - 1;
  return -1;
}

function isShown(element) {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== 'hidden';
}

const withoutModifiers = (event) =>
  !event.altKey && !event.ctrlKey && !event.metaKey && !event.shiftKey;

// ---- seek bars and volume ----

function seekBars() {
  return [document.querySelector('.mini-bar-bg'), dom.fpProgressBg].filter(Boolean);
}

function describeSeekBars() {
  const audio = dom.audio;
  const duration = audio?.duration;
  const known = Number.isFinite(duration) && duration > 0;
  const now = known ? Math.round(Math.min(audio.currentTime || 0, duration)) : 0;
  const text = seekValueText(audio?.currentTime, duration);
  for (const bar of seekBars()) {
    showAttribute(bar, 'aria-valuemax', String(known ? Math.round(duration) : 0));
    showAttribute(bar, 'aria-valuenow', String(now));
    showAttribute(bar, 'aria-valuetext', text);
  }
}

function seekWithKey(event) {
  if (!withoutModifiers(event)) return;
  const audio = dom.audio;
  const duration = audio?.duration;
  if (!Number.isFinite(duration) || duration <= 0) return;
  const target = sliderKeyTarget(event.key, {
    value: audio.currentTime || 0,
    max: duration,
    step: SEEK_KEY_STEP_S,
    page: SEEK_PAGE_STEP_S,
  });
  if (target === null) return;
  event.preventDefault();
  event.stopPropagation(); // the page-wide arrow shortcuts would seek a second time
  audio.currentTime = target;
  describeSeekBars();
}

function wireSeekBars() {
  // Their role, name and range start are in the markup.
  for (const bar of seekBars()) bar.addEventListener('keydown', seekWithKey);
  describeSeekBars();
  for (const type of ['timeupdate', 'loadedmetadata', 'durationchange', 'emptied', 'seeked']) {
    onAudioEvent(type, describeSeekBars);
  }
}

function describeVolume(slider) {
  slider.setAttribute('aria-valuetext', `${Math.round(Number(slider.value))}%`);
}

function wireVolumeSliders() {
  const sliders = [dom.volumeBar, dom.fpVolume].filter(Boolean);
  for (const slider of sliders) describeVolume(slider);
  // Either slider moves both: both tell their new value.
  const describeBoth = () => sliders.forEach(describeVolume);
  for (const slider of sliders) {
    slider.addEventListener('input', describeBoth);
    slider.addEventListener('focus', describeBoth); // the full player copies the value in without an event
  }
}

// ---- rows and cards ----

function hasControlsInside(element) {
  return [...element.querySelectorAll(FOCUSABLE + ', ' + ACTIVATABLE)].some(
    (inner) => inner !== element,
  );
}

function makeActivatable(element) {
  if (element.dataset.keyActivates) return;
  element.dataset.keyActivates = '1';
  if (!element.hasAttribute('tabindex')) element.tabIndex = 0;
  if (element.hasAttribute('role')) return;
  if (element.classList.contains('artist-link')) element.setAttribute('role', 'link');
  // A row holding buttons of its own cannot be a button itself: it is a group the keys act on.
  else element.setAttribute('role', hasControlsInside(element) ? 'group' : 'button');
}

function rowSiblings(row) {
  const kind = ROW_KINDS.find((name) => row.classList.contains(name));
  if (!kind) return [];
  const list =
    row.closest('#resultsGrid, .results-grid, .list-grid, .discog-tracks, .artist-tracks-grid') ??
    row.parentElement;
  return [...list.querySelectorAll(`.${kind}`)].filter(isShown);
}

function onActivatableKey(event) {
  const element = event.target;
  if (!element?.dataset?.keyActivates) return;
  if (!withoutModifiers(event)) return;
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault(); // Space would also play or pause through the page shortcut
    event.stopPropagation();
    element.click();
    return;
  }
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  const rows = rowSiblings(element);
  const next =
    rows[rovingIndex(event.key, rows.indexOf(element), rows.length, { horizontal: false })];
  if (!next) return;
  event.preventDefault();
  next.focus();
}

// ---- tab bars ----

function syncTabs(list) {
  const tabs = [...list.querySelectorAll(TABS)];
  const selected = tabs.find((tab) => tab.classList.contains('active')) ?? tabs[0];
  for (const tab of tabs) {
    const on = tab === selected;
    if (tab.getAttribute('aria-selected') !== String(on))
      tab.setAttribute('aria-selected', String(on));
    const index = on ? '0' : '-1';
    if (tab.getAttribute('tabindex') !== index) tab.setAttribute('tabindex', index);
  }
}

const tabObserver =
  typeof MutationObserver === 'function'
    ? new MutationObserver((records) => {
        const lists = new Set(
          records.map((record) => record.target.closest?.(TAB_LISTS)).filter(Boolean),
        );
        for (const list of lists) syncTabs(list);
      })
    : null;

function makeTabList(list) {
  if (list.dataset.tabsWired) return;
  list.dataset.tabsWired = '1';
  list.setAttribute('role', 'tablist');
  for (const tab of list.querySelectorAll(TABS)) tab.setAttribute('role', 'tab');
  for (const indicator of list.querySelectorAll('.tab-indicator'))
    indicator.setAttribute('role', 'presentation');
  labelSettingsPanels(list);
  syncTabs(list);
  tabObserver?.observe(list, { subtree: true, attributes: true, attributeFilter: ['class'] });
}

// The settings' panels are the panels of their tabs.
function labelSettingsPanels(list) {
  for (const tab of list.querySelectorAll('[data-settings-tab]')) {
    const name = tab.dataset.settingsTab;
    const panel = [...document.querySelectorAll('.settings-tab-content')].find(
      (node) => node.dataset.settingsContent === name,
    );
    if (!panel) continue;
    tab.id ||= `settingsTab-${name}`;
    panel.id ||= `settingsPanel-${name}`;
    panel.setAttribute('role', 'tabpanel');
    panel.setAttribute('aria-labelledby', tab.id);
    tab.setAttribute('aria-controls', panel.id);
  }
}

function onTabKey(event) {
  const tab = event.target.closest?.('[role="tab"]');
  const list = tab?.closest('[role="tablist"]');
  if (!list || !withoutModifiers(event)) return;
  const tabs = [...list.querySelectorAll('[role="tab"]')].filter(isShown);
  const next = tabs[rovingIndex(event.key, tabs.indexOf(tab), tabs.length)];
  if (!next) return;
  event.preventDefault();
  next.focus();
  next.click(); // tabs follow the focus
}

// ---- dialogs ----

// Dialog overlays, and the full player, which covers the whole window like one.
const openedBy = new WeakMap(); // layer -> the element that had the focus

// Overlays are hidden by an inline display of none and shown by any other inline display.
function shownByStyle(styleText) {
  const display = /display:\s*([a-z-]+)/.exec(styleText ?? '');
  return Boolean(display) && display[1] !== 'none';
}

function overlayShown(overlay) {
  return shownByStyle(overlay.getAttribute('style'));
}

// The open layers, bottom to top: the full player lies under every dialog, and a
// dialog opened later is moved to the end of the page.
function openLayers() {
  const overlays = [...document.querySelectorAll('.modal-overlay')].filter(overlayShown);
  return isFullPlayerOpen() ? [dom.fullPlayer, ...overlays] : overlays;
}

function focusablesIn(container) {
  return [...container.querySelectorAll(FOCUSABLE)].filter(isShown);
}

function describeDialog(overlay) {
  if (overlay === dom.fullPlayer) {
    overlay.setAttribute('role', 'dialog');
    overlay.setAttribute('aria-modal', 'true');
    overlay.setAttribute('aria-label', 'Now playing');
    return overlay;
  }
  const dialog = overlay.querySelector('.modal') ?? overlay;
  dialog.setAttribute('role', 'dialog');
  dialog.setAttribute('aria-modal', 'true');
  const heading = dialog.querySelector('h2, h3');
  if (heading && !dialog.hasAttribute('aria-labelledby')) {
    heading.id ||= `${overlay.id || 'dialog'}Title`;
    dialog.setAttribute('aria-labelledby', heading.id);
  }
  return dialog;
}

function dialogOpened(overlay) {
  const active = document.activeElement;
  if (active && active !== document.body && !overlay.contains(active))
    openedBy.set(overlay, active);
  const dialog = describeDialog(overlay);
  if (overlay === dom.fullPlayer) {
    dom.fpPlay?.focus({ preventScroll: true });
    return;
  }
  // The control the dialog names, else the first field to fill, else the first
  // control (the close button last: it leads the markup).
  const controls = focusablesIn(dialog);
  const first =
    controls.find((control) => control.matches('[data-autofocus]')) ??
    controls.find((control) => control.matches('input, textarea, select')) ??
    controls.find((control) => !control.classList.contains('modal-close')) ??
    controls[0];
  (first ?? dialog).focus({ preventScroll: true });
}

function dialogClosed(overlay) {
  const opener = openedBy.get(overlay);
  openedBy.delete(overlay);
  if (!overlay.contains(document.activeElement) && document.activeElement !== document.body) return;
  const below = openLayers().pop();
  if (opener?.isConnected && isShown(opener)) opener.focus({ preventScroll: true });
  else if (below) focusablesIn(below)[0]?.focus({ preventScroll: true });
}

const overlayObserver =
  typeof MutationObserver === 'function'
    ? new MutationObserver((records) => {
        for (const record of records) {
          const overlay = record.target;
          const was = shownByStyle(record.oldValue);
          const now = overlayShown(overlay);
          if (now && !was) dialogOpened(overlay);
          else if (!now && was) dialogClosed(overlay);
        }
      })
    : null;

const fullPlayerObserver =
  typeof MutationObserver === 'function'
    ? new MutationObserver((records) => {
        const was = /\bopen\b/.test(records[0].oldValue ?? '');
        const now = isFullPlayerOpen();
        if (now && !was) dialogOpened(dom.fullPlayer);
        else if (!now && was) dialogClosed(dom.fullPlayer);
      })
    : null;

function watchOverlay(overlay) {
  if (overlay.dataset.dialogWatched) return;
  overlay.dataset.dialogWatched = '1';
  describeDialog(overlay);
  overlayObserver?.observe(overlay, {
    attributes: true,
    attributeFilter: ['style'],
    attributeOldValue: true,
  });
}

// Tab and Shift+Tab go round the dialog on top.
function holdFocusInDialog(event) {
  if (event.key !== 'Tab' || event.altKey || event.ctrlKey || event.metaKey) return;
  const top = openLayers().pop();
  if (!top) return;
  const controls = focusablesIn(top);
  if (controls.length === 0) {
    event.preventDefault();
    return;
  }
  const at = controls.indexOf(document.activeElement);
  if (at === -1) {
    event.preventDefault();
    controls[event.shiftKey ? controls.length - 1 : 0].focus();
  } else if (!event.shiftKey && at === controls.length - 1) {
    event.preventDefault();
    controls[0].focus();
  } else if (event.shiftKey && at === 0) {
    event.preventDefault();
    controls[controls.length - 1].focus();
  }
}

// ---- switches ----

const SWITCHES = ['shuffleBtn', 'repeatBtn', 'fpShuffle', 'fpRepeat'];

function describeSwitch(button) {
  const pressed = String(button.classList.contains('active'));
  if (button.getAttribute('aria-pressed') !== pressed) button.setAttribute('aria-pressed', pressed);
}

// Several modules switch these (the transport, the full player, an artist's shuffle):
// their class is what they all set.
function wireSwitches() {
  const buttons = SWITCHES.map((id) => document.getElementById(id)).filter(Boolean);
  const observer =
    typeof MutationObserver === 'function'
      ? new MutationObserver((records) =>
          records.forEach((record) => describeSwitch(record.target)),
        )
      : null;
  for (const button of buttons) {
    describeSwitch(button);
    observer?.observe(button, { attributes: true, attributeFilter: ['class'] });
  }
}

// ---- announcements ----

function announcer() {
  let region = document.getElementById('announcer');
  if (region) return region;
  region = document.createElement('div');
  region.id = 'announcer';
  region.className = 'visually-hidden';
  region.setAttribute('role', 'status');
  region.setAttribute('aria-live', 'polite');
  region.setAttribute('aria-atomic', 'true');
  document.body.append(region);
  return region;
}

// Says `message` to screen readers without showing it. The same message twice is
// told twice: a changed text is what a live region reads.
export function announce(message) {
  const region = announcer();
  const text = String(message ?? '');
  region.textContent = region.textContent === text ? `${text}\u00a0` : text;
}

// ---- finding what enters the page ----

function enhance(root) {
  if (root?.nodeType !== 1) return; // elements only
  const pick = (selector) => [
    ...(root.matches(selector) ? [root] : []),
    ...root.querySelectorAll(selector),
  ];
  // Artist links first: a row holding one is a group, not a button.
  for (const link of pick('.artist-link')) makeActivatable(link);
  for (const element of pick(ACTIVATABLE)) makeActivatable(element);
  for (const list of pick(TAB_LISTS)) makeTabList(list);
  for (const overlay of pick('.modal-overlay')) watchOverlay(overlay);
}

export function initAccessibility() {
  wireSeekBars();
  wireVolumeSliders();
  wireSwitches();
  announcer();
  toastElement();
  enhance(document.body);
  if (dom.fullPlayer) {
    describeDialog(dom.fullPlayer);
    fullPlayerObserver?.observe(dom.fullPlayer, {
      attributes: true,
      attributeFilter: ['class'],
      attributeOldValue: true,
    });
  }
  if (typeof MutationObserver === 'function') {
    new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) enhance(node);
    }).observe(document.body, { childList: true, subtree: true });
  }
  document.addEventListener('keydown', holdFocusInDialog, true);
  document.addEventListener('keydown', onActivatableKey, true);
  document.addEventListener('keydown', onTabKey);
}
