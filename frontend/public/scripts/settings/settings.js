// The settings view: five tabs of preferences. Every control shows the stored
// value; a change takes effect and is stored at once (there is no save button).
//
// Other areas add their own controls without touching this module's wiring:
// - the audio tab has a section `audioEngineSettings` for playback options;
//   `addSettingSwitch` puts a labelled, stored switch into it (or any section);
// - the shortcuts tab mounts the shortcut list: `initSettings` asks the shortcut
//   area (`renderShortcutsList`, `setupShortcutRecording`) to fill `shortcutsList`.
import {
  state,
  AUDIO_FORMATS,
  DEFAULT_SEARCH_PLACEHOLDER,
  MAX_RESULT_CHOICES,
  SEARCH_TAB_CHOICES,
} from '../state.js';
import { byId, dom } from '../utils/dom.js';
import { loadVConsole } from '../utils/helpers.js';
import {
  safeGetStorage,
  safeRemoveStorage,
  safeSetStorage,
  sealStorage,
} from '../utils/storage.js';
import { haltPlayback } from '../player/audio-core.js';
import { flashToast } from '../ui/toast.js';
import { askToConfirm } from '../ui/confirm-dialog.js';
import { applyTheme, wireThemeControls } from '../ui/theme.js';
import { isNarrowWindow } from '../ui/navigation.js';
import { formatBytes } from '../library/offline-data.js';
import { offlineStorageFigures, onDownloadsChange } from '../library/offline.js';
import { clearRecentSearches, renderEmptySearchView, setSearchTab } from '../search/search-ui.js';
import {
  renderShortcutsList,
  resetShortcuts,
  setupShortcutRecording,
} from '../shortcuts/keyboard.js';

export const STORAGE_REFRESH_MS = 30000;
const DEBUG_CONSOLE_KEY = 'orvel_debug_console';

// ---- tabs ----

export function selectSettingsTab(name) {
  const bar = byId('settingsTabs');
  if (!bar) return;
  const button = bar.querySelector(`.search-tab[data-settings-tab="${CSS.escape(name)}"]`);
  if (!button) return;
  for (const tab of bar.querySelectorAll('.search-tab'))
    tab.classList.toggle('active', tab === button);
  const indicator = bar.querySelector('.tab-indicator');
  if (indicator) {
    indicator.style.width = `${button.offsetWidth}px`;
    indicator.style.transform = `translateX(${button.offsetLeft}px)`;
  }
  for (const panel of document.querySelectorAll('.settings-tab-content')) {
    panel.classList.toggle('active', panel.dataset.settingsContent === name);
  }
}

function wireTabs() {
  const bar = byId('settingsTabs');
  bar?.addEventListener('click', (event) => {
    const button = event.target.closest?.('.search-tab[data-settings-tab]');
    if (button) selectSettingsTab(button.dataset.settingsTab);
  });
}

// ---- plain preferences ----

function storeSwitch(key, on) {
  safeSetStorage(key, on ? 'true' : 'false');
}

// The preference fields of `state` that this view sets, each written by name.
const writePreference = {
  audioFormat: (value) => {
    state.audioFormat = value;
  },
  dataSaver: (value) => {
    state.dataSaver = value;
  },
  disableDash: (value) => {
    state.disableDash = value;
  },
  offlineFormat: (value) => {
    state.offlineFormat = value;
  },
  defaultSearchTab: (value) => {
    state.defaultSearchTab = value;
  },
  safeSearch: (value) => {
    state.safeSearch = value;
  },
  maxSearchResults: (value) => {
    state.maxSearchResults = value;
  },
};

// A select bound to a `state` field and its key; `parse` turns the option's
// value into the field's value. A value outside the choices is refused.
/** @param {(value: any) => void} [after] */
function bindSelect(id, field, key, choices, parse = (value) => value, after = () => {}) {
  const select = byId(id);
  if (!select) return;
  select.value = String(state[field]);
  select.addEventListener('change', () => {
    const value = parse(select.value);
    if (!choices.includes(value)) {
      select.value = String(state[field]);
      return;
    }
    writePreference[field](value);
    safeSetStorage(key, String(value));
    after(value);
  });
}

function bindSwitch(id, field, key) {
  const toggle = byId(id);
  if (!toggle) return;
  toggle.checked = Boolean(state[field]);
  toggle.addEventListener('change', () => {
    writePreference[field](toggle.checked);
    storeSwitch(key, toggle.checked);
  });
}

// A labelled switch stored under `key` ("true"/"false"), added to `sectionId`
// (the audio tab's playback section by default). `onChange(on)` runs after each
// change and once at set-up with the stored value. Answers the checkbox.
/** @param {{ id: string, label: string, note?: string, key: string, defaultOn?: boolean, onChange?: (on: boolean) => void, sectionId?: string }} options */
export function addSettingSwitch({
  id,
  label,
  note = '',
  key,
  defaultOn = false,
  onChange = () => {},
  sectionId = 'audioEngineSettings',
}) {
  const section = byId(sectionId);
  if (!section) return null;
  const stored = safeGetStorage(key, null);
  const on = stored === null ? defaultOn : stored === 'true';
  const row = document.createElement('div');
  row.className = 'setting-item';
  const text = document.createElement('label');
  text.htmlFor = id;
  text.textContent = label;
  if (note) {
    const dim = document.createElement('span');
    dim.className = 'setting-note';
    dim.textContent = ` ${note}`;
    text.append(dim);
  }
  const holder = document.createElement('label');
  holder.className = 'switch';
  const toggle = document.createElement('input');
  toggle.type = 'checkbox';
  toggle.id = id;
  toggle.checked = on;
  const slider = document.createElement('span');
  slider.className = 'slider';
  holder.append(toggle, slider);
  row.append(text, holder);
  section.append(row);
  section.hidden = false;
  toggle.addEventListener('change', () => {
    storeSwitch(key, toggle.checked);
    onChange(toggle.checked);
  });
  onChange(on);
  return toggle;
}

function setSearchPlaceholder(text) {
  const value = text.trim() ? text : DEFAULT_SEARCH_PLACEHOLDER;
  state.searchPlaceholder = value;
  if (value === DEFAULT_SEARCH_PLACEHOLDER) safeRemoveStorage('orvel_search_placeholder');
  else safeSetStorage('orvel_search_placeholder', value);
  if (dom.songSearchInput) dom.songSearchInput.placeholder = value;
}

function wirePreferences() {
  bindSelect('audioFormatSelect', 'audioFormat', 'orvel_audio_format', AUDIO_FORMATS);
  bindSwitch('dataSaverToggle', 'dataSaver', 'orvel_data_saver');
  bindSwitch('disableDashToggle', 'disableDash', 'orvel_disable_dash');
  bindSelect('offlineFormatSelect', 'offlineFormat', 'orvel_offline_format', AUDIO_FORMATS);

  // Results open on the default tab until another tab is picked in a search.
  setSearchTab(state.defaultSearchTab);
  bindSelect(
    'defaultSearchTabSelect',
    'defaultSearchTab',
    'orvel_default_search_tab',
    SEARCH_TAB_CHOICES,
    undefined,
    (tab) => setSearchTab(tab),
  );
  bindSwitch('safeSearchToggle', 'safeSearch', 'orvel_safe_search');
  bindSelect(
    'maxResultsSelect',
    'maxSearchResults',
    'orvel_max_search_results',
    MAX_RESULT_CHOICES,
    (value) => Number.parseInt(value, 10),
  );

  const placeholder = byId('searchPlaceholderInput');
  if (placeholder) {
    placeholder.value = state.searchPlaceholder;
    placeholder.addEventListener('change', () => {
      setSearchPlaceholder(placeholder.value);
      placeholder.value = state.searchPlaceholder;
    });
  }

  byId('clearSearchHistoryBtn')?.addEventListener('click', () => {
    clearRecentSearches();
    safeRemoveStorage('orvel_recent_searches');
    renderEmptySearchView();
    flashToast('Search history cleared');
  });
}

// ---- storage figures ----

// `free` is null where the web view gives no figure: then none is shown.
export function storageText(used, free) {
  const usedText = `${formatBytes(used)} used`;
  return Number.isFinite(free) ? `${usedText} \u00b7 ${formatBytes(free)} free` : usedText;
}

export async function refreshStorageInfo() {
  const { used, free } = await offlineStorageFigures();
  const info = byId('offlineStorageInfo');
  if (info) info.textContent = storageText(used, free);
}

// ---- debug console ----

let debugConsole = null;

function openDebugConsole(onOpened = () => {}) {
  loadVConsole(() => {
    if (!debugConsole) debugConsole = new globalThis.VConsole();
    debugConsole.show?.();
    onOpened();
  });
}

function closeDebugConsole() {
  debugConsole?.destroy?.();
  debugConsole = null;
}

function wireDebugConsole() {
  const toggle = byId('debugConsoleToggle');
  if (!toggle) return;
  if (safeGetStorage(DEBUG_CONSOLE_KEY, null) === 'true') {
    toggle.checked = true;
    openDebugConsole();
  }
  toggle.addEventListener('change', () => {
    if (toggle.checked) {
      // Stored only once the console is there: one that cannot load is not remembered.
      openDebugConsole(() => safeSetStorage(DEBUG_CONSOLE_KEY, 'true'));
    } else {
      closeDebugConsole();
      safeSetStorage(DEBUG_CONSOLE_KEY, 'false');
    }
  });
}

// ---- session ----

// Nothing may play on or write again between the clear and the reload: a track
// ending meanwhile would start the next one and store the history and the
// playback context again, as leaving the page stores them too.
export async function resetAllSettings(reload = () => window.location.reload()) {
  if (
    !isNarrowWindow() &&
    !(await askToConfirm({
      title: 'Reset all settings and reload?',
      message: 'Your settings go back to their defaults and the page reloads.',
      confirmLabel: 'Reset and reload',
      danger: true,
    }))
  )
    return false;
  haltPlayback();
  sealStorage();
  try {
    localStorage.clear();
  } catch (error) {
    console.error('Could not clear the stored settings:', error);
  }
  reload();
  return true;
}

// ---- set-up ----

let initialised = false;

export function initSettings() {
  if (initialised) return;
  initialised = true;
  applyTheme();
  renderShortcutsList();
  setupShortcutRecording();
  wireThemeControls();
  wirePreferences();
  wireDebugConsole();
  byId('resetShortcut')?.addEventListener('click', () => resetShortcuts());
  byId('resetSessionBtn')?.addEventListener('click', () => resetAllSettings());
  refreshStorageInfo();
  setInterval(refreshStorageInfo, STORAGE_REFRESH_MS);
  // A stored or removed track changes the figure at once, not at the next refresh.
  onDownloadsChange(({ downloaded }) => {
    if (downloaded) refreshStorageInfo();
  });
  try {
    window.matchMedia?.('(prefers-color-scheme: dark)').addEventListener?.('change', () => {
      if (state.currentTheme === 'auto') applyTheme();
    });
  } catch {
    // no colour-scheme queries: "auto" keeps what it found at start
  }
  wireTabs();
}
