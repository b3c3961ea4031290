// The language selector above the panel's lyrics: the lyrics' own language is
// guessed and preselected, the catalogue says which languages it can translate
// that one into (the others are listed as not available offline), and a chosen
// language has the catalogue translate the lines, which keep their times.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { loadScriptOnce } from '../utils/helpers.js';
import { languageIdentifierUrl } from '../config.js';
import { flashToast } from '../ui/toast.js';
import { getLangCode, getLangName, languages, tableCodeOf } from '../variables/languages.js';
import { isFullPlayerOpen, loadFullPlayerLyrics } from './player-ui.js';
import { applyArabicClass, entryElement } from './lyrics-markup.js';
import { forgetActiveLine, showEntries, syncLyricsAnimation } from './lyrics-highlight.js';
import { bindInterludeDots } from './lyrics-seek.js';

// Time tags, the file's own tags ([ar:Artist], [ti:Title]) and word stamps
// (<00:01.50>) are no words of the lyrics: an artist's Latin name above Hebrew
// lines must not make them French.
const NOT_LYRICS = /\[[^\]\n]*\]|<\d+:\d+(?:\.\d+)?>/g;

// The language of a text: a name of the table, an upper-case code the table
// lacks, or "EN" when the identifier is missing, undecided or failing ("EN"
// names no row, so it selects nothing and gives no source language).
export async function detectLanguage(text) {
  try {
    // The identifier carries large tables: it loads with the first lyrics that need it.
    if (typeof globalThis.franc !== 'function') await loadScriptOnce(languageIdentifierUrl);
    const identify = globalThis.franc;
    if (typeof identify !== 'function') return 'EN';
    const code = identify(
      String(text ?? '')
        .replace(NOT_LYRICS, ' ')
        .trim(),
    );
    if (typeof code !== 'string' || code === '' || code === 'und') return 'EN';
    return getLangName(tableCodeOf(code) ?? code) ?? code.toUpperCase();
  } catch (error) {
    console.error('Language detection failed:', error);
    return 'EN';
  }
}

function copyEntries(entries) {
  return (entries || []).map((entry) => ({ ...entry }));
}

function isSentLine(entry) {
  return !entry.isDot && typeof entry.text === 'string' && entry.text.trim() !== '';
}

// The text a translation request carries: one line per entry with words.
export function translationText(entries) {
  return entries
    .filter(isSentLine)
    .map((entry) => entry.text)
    .join('\n');
}

// The entries with the answer's lines in place of their texts, times kept. An
// entry whose line is missing or empty in the answer keeps its own text; the
// interlude and entries without words take no line.
export function applyTranslatedLines(entries, translatedText) {
  const parts = String(translatedText ?? '').split('\n');
  let next = 0;
  return entries.map((entry) => {
    if (!isSentLine(entry)) return { ...entry };
    const part = (parts[next++] ?? '').trim();
    if (part === '') return { ...entry };
    // The original's word timings do not fit the translated words.
    const translated = { ...entry, text: part };
    delete translated.words;
    return translated;
  });
}

async function requestTranslation(text, targetLang, sourceLang) {
  const response = await fetch('/api/translate', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ text, targetLang, sourceLang }),
  });
  if (!response.ok) {
    const reason = await response.json().then(
      (body) => body?.error,
      () => '',
    );
    // noRoute: the server has no way between these languages
    const error = Object.assign(new Error(reason || `answered ${response.status}`), {
      noRoute: response.status === 422,
    });
    throw error;
  }
  const body = await response.json();
  return typeof body?.translatedText === 'string' ? body.translatedText : text;
}

// The full player's copy follows the panel while it is open (opening it copies afresh); a value
// change of the selector is no change of markup, so no observer sees it.
function refreshFullPlayerCopy() {
  if (isFullPlayerOpen()) loadFullPlayerLyrics();
}

export function forgetTranslation() {
  state.originalLyrics = null;
  state.translatedLyrics = null;
  state.currentTranslationLang = null;
}

// Draws the shown entries again (translated or original) with the selector on
// top; every entry keeps its time, so highlight and click-to-seek are unchanged.
export function renderTranslatedLyrics() {
  const box = dom.lyricsContainer;
  if (!box) return;
  const selector = document.getElementById('translationDropdown');
  box.replaceChildren(...state.syncedLyrics.map(entryElement));
  applyArabicClass();
  if (selector) box.prepend(selector);
  bindInterludeDots(box);
  refreshFullPlayerCopy();
  forgetActiveLine();
  syncLyricsAnimation();
}

function optionFor(selector, value) {
  return [...selector.options].find((item) => item.value === value);
}

// Right after "Original": the top of the group of languages it can reach.
function moveOptionToSecondPlace(selector, value) {
  const option = optionFor(selector, value);
  const group = option?.parentElement;
  if (option && group !== selector && group?.firstElementChild !== option) group?.prepend(option);
}

// The selector's answer to a choice. A failed translation leaves the lines as
// they were, says so, and puts the selector back on what is shown.
async function chooseTranslation(selector, previous) {
  const name = selector.value || null;
  state.currentTranslationLang = name;
  if (name) moveOptionToSecondPlace(selector, name);
  const original = state.originalLyrics;
  if (!name) {
    showEntries(copyEntries(original));
    state.translatedLyrics = null;
    renderTranslatedLyrics();
    return;
  }
  const targetLang = optionFor(selector, name)?.dataset.code ?? getLangCode(name);
  const entries = original || [];
  const detected =
    entries.length > 0 ? await detectLanguage(entries.map((entry) => entry.text).join(' ')) : '';
  const sourceLang = getLangCode(detected) ?? '';
  const text = translationText(entries);
  if (text === '') return;
  try {
    const answer = await requestTranslation(text, targetLang, sourceLang);
    if (state.originalLyrics !== original || state.currentTranslationLang !== name) return; // overtaken
    const translated = applyTranslatedLines(entries, answer);
    state.translatedLyrics = translated;
    showEntries(copyEntries(translated));
    renderTranslatedLyrics();
  } catch (error) {
    console.error('Translation failed:', error);
    if (state.originalLyrics !== original || state.currentTranslationLang !== name) return;
    state.currentTranslationLang = previous;
    selector.value = previous ?? '';
    refreshFullPlayerCopy();
    flashToast(
      error.noRoute ? `No translation into ${name} for these lyrics` : 'Translation failed',
      'error',
    );
    // The catalogue leaves out a pair that broke down: ask again what it reaches now.
    const sourceCode = getLangCode(selector.dataset.sourceName ?? '');
    if (sourceCode)
      fetchReachableTargets(sourceCode).then(
        (targets) => {
          if (state.originalLyrics !== original) return;
          offerReachable(selector, selector.dataset.sourceName, targets);
          refreshFullPlayerCopy();
        },
        (failure) => console.error('Translation languages unknown:', failure),
      );
  }
}

function optionElement(text, value, code) {
  const option = document.createElement('option');
  option.value = value;
  option.textContent = text;
  if (code) option.dataset.code = code;
  return option;
}

function optionGroup(label, className) {
  const group = document.createElement('optgroup');
  group.label = label;
  group.className = className;
  return group;
}

// The languages the catalogue can translate a text in `sourceCode` into,
// directly or through others: [{ code, name }].
async function fetchReachableTargets(sourceCode) {
  const response = await fetch(`/api/translate/targets?source=${encodeURIComponent(sourceCode)}`);
  if (!response.ok) throw new Error(`answered ${response.status}`);
  const body = await response.json();
  const targets = Array.isArray(body?.targets) ? body.targets : [];
  return targets.filter((target) => typeof target?.code === 'string' && target.code !== '');
}

// The lyrics' own language first, then what the catalogue reaches from it by
// name; languages the table lacks come with the catalogue's name. The rest stay
// in table order, not selectable. Offering again first takes back what was offered.
function offerReachable(selector, sourceName, targets) {
  const [reachable, unreachable] = selector.querySelectorAll('optgroup');
  const tableRows = [...reachable.children, ...unreachable.children].filter(
    (option) => option.dataset.order !== undefined,
  );
  tableRows.sort((a, b) => Number(a.dataset.order) - Number(b.dataset.order));
  for (const option of tableRows) option.disabled = true;
  unreachable.replaceChildren(...tableRows);
  const byCode = new Map([...unreachable.children].map((option) => [option.dataset.code, option]));
  const offered = targets.map(({ code, name }) => {
    const option =
      byCode.get(code) ??
      optionElement(typeof name === 'string' && name !== '' ? name : code, name || code, code);
    option.disabled = false;
    return option;
  });
  offered.sort((a, b) => a.text.localeCompare(b.text));
  const own = optionFor(selector, sourceName);
  if (own) {
    own.disabled = false;
    offered.unshift(own);
  }
  reachable.replaceChildren(...offered);
  reachable.hidden = offered.length === 0;
}

// Without the catalogue's answer every language stays selectable, as the
// catalogue may still translate it.
function offerEverything(selector) {
  const [, unreachable] = selector.querySelectorAll('optgroup');
  unreachable.label = 'Languages';
  for (const option of unreachable.children) option.disabled = false;
}

// The language selector above the panel's lines: "Original", then the
// languages it can translate into and those it cannot, greyed. The lyrics' own
// language is preselected, which translates nothing.
export function createTranslationDropdown(lyricsBody, lyricsFormatted) {
  document.getElementById('translationDropdown')?.remove();
  forgetTranslation();
  state.originalLyrics = copyEntries(state.syncedLyrics);
  const selector = document.createElement('select');
  selector.id = 'translationDropdown';
  selector.className = 'translation-dropdown';
  selector.title = 'Translate lyrics';
  selector.setAttribute('aria-label', 'Translate lyrics');
  selector.append(optionElement('Original', ''));
  const reachable = optionGroup('Translate offline', 'translation-reachable');
  reachable.hidden = true;
  const unreachable = optionGroup('Not available offline', 'translation-unreachable');
  for (const [order, { code, name }] of languages.entries()) {
    const option = optionElement(name, name, code);
    option.dataset.order = String(order);
    option.disabled = true; // until the catalogue says it can
    unreachable.append(option);
  }
  selector.append(reachable, unreachable);
  let shown = null;
  selector.addEventListener('change', () => {
    const previous = shown;
    shown = selector.value || null;
    chooseTranslation(selector, previous).then(() => {
      shown = state.currentTranslationLang;
    });
  });
  const original = state.originalLyrics;
  detectLanguage(lyricsFormatted).then(async (name) => {
    if (state.originalLyrics !== original) return; // new lyrics
    selector.dataset.sourceName = name;
    const sourceCode = getLangCode(name);
    try {
      offerReachable(selector, name, sourceCode ? await fetchReachableTargets(sourceCode) : []);
    } catch (error) {
      console.error('Translation languages unknown:', error);
      offerEverything(selector);
    }
    if (state.originalLyrics !== original) return;
    if (selector.value === '' && name !== '' && optionFor(selector, name)) {
      selector.value = name;
      shown = name;
    }
    refreshFullPlayerCopy();
  });
  lyricsBody.prepend(selector);
  return selector;
}
