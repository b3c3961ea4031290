// Lyrics of the playing track: fetched once per track id and kept for the life
// of the page, parsed from time-tagged text into timed lines, and shown in the
// side panel's box (with a copy in the full player's box), where the line being
// sung is highlighted and kept in the middle while the audio plays.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { asText, getLyricsKey, isArabicText, loadScriptOnce } from '../utils/helpers.js';
import { languageIdentifierUrl } from '../config.js';
import { flashToast } from '../ui/toast.js';
import { getLangCode, getLangName, languages } from '../variables/languages.js';
import { isPlaying } from './deck-view.js';
import { playMusic } from '../queue/transport.js';
import { isFullPlayerOpen, loadFullPlayerLyrics, openFullPlayer } from './player-ui.js';
import { cancelScrollAnimations, smoothScrollLyricsTo } from './lyrics-scroll.js';
import { updateTabIndicator } from '../ui/tabs.js';
import { onPlayerEvent } from './player-events.js';

// A first line that starts this late gets an opening interlude of three dots.
export const INTERLUDE_THRESHOLD_SECONDS = 5;
const SEEK_LEAD_SECONDS = 0.05; // land just before the line, so it lights on arrival
const MIN_GAP_SECONDS = 0.001;
const DOT_COUNT = 3;
const NARROW_WIDTH_PX = 480;
// Up to this width the open side panel covers the whole window.
const PANEL_OVERLAY_WIDTH_PX = 768;
export const NO_LYRICS_CAPTION = 'No lyrics for this track';

// ---- retrieval ----

// The details the lyrics request carries besides the id: those of the playing
// track by default.
function nowPlayingDetails() {
  return {
    name: state.currentSongTitle,
    artist: state.currentArtist,
    album: state.currentAlbum,
    duration: state.currentDuration,
  };
}

// A listed song's own details, so that a prefetch describes the track it asks for.
function songDetails(song) {
  return {
    name: song.title,
    artist: song.channel || song.artist,
    album: song.album || 'Unknown',
    duration:
      song.duration === undefined || song.duration === null || song.duration === ''
        ? '0'
        : song.duration,
  };
}

export function lyricsAddress(key, details) {
  const query = [
    ['id', key],
    ['name', details.name],
    ['artist', details.artist],
    ['album', details.album],
    ['duration', details.duration],
  ]
    .map(([name, value]) => `${name}=${encodeURIComponent(asText(value))}`)
    .join('&');
  return `/api/lyrics?${query}`;
}

// Answers the payload, or null when the track has no lyrics or the request failed.
async function requestLyrics(key, details) {
  try {
    const response = await fetch(lyricsAddress(key, details), {
      cache: 'no-store',
    });
    if (!response.ok) return null;
    const body = await response.json();
    if (!body || typeof body !== 'object' || typeof body.lyrics !== 'string' || body.lyrics === '')
      return null;
    return { lyrics: body.lyrics, isRightToLeft: Boolean(body.isRightToLeft) };
  } catch {
    return null;
  }
}

// How many tracks' lyrics the page keeps: every list shown prefetches a few, so
// that an unbounded cache would grow with each search of a long session.
export const LYRICS_CACHE_LIMIT = 100;

// The lyrics payload of a track, or null. One request per key: callers that ask
// while it is under way share it; a successful answer is kept (the
// LYRICS_CACHE_LIMIT tracks asked for last), a failed one is forgotten so that
// the next call asks again. `details` (name, artist, album, duration) default to
// the playing track's.
export async function getLyrics(id, details) {
  const key = getLyricsKey(id);
  if (!key) return null;
  let request = state.lyricsCache.get(key);
  // Asked for again: it moves to the newest end, the map's order being the order of use.
  if (request) state.lyricsCache.delete(key);
  else request = requestLyrics(key, details || nowPlayingDetails());
  state.lyricsCache.set(key, request);
  for (const oldest of state.lyricsCache.keys()) {
    if (state.lyricsCache.size <= LYRICS_CACHE_LIMIT) break;
    state.lyricsCache.delete(oldest);
  }
  const payload = await request;
  if (payload) return payload;
  if (state.lyricsCache.get(key) === request) state.lyricsCache.delete(key);
  // Only the track being loaded may swap its "Loading..." for the no-lyrics
  // dots; a failed prefetch of some other track leaves the screen alone.
  if (state.activeLyricsId === key) {
    const placeholder = document.getElementById('fpLyricsEmpty');
    if (placeholder) placeholder.replaceWith(noLyricsElement());
  }
  return null;
}

// Warms the cache for the first `limit` songs of a list; nothing is awaited.
export function prefetchLyricsForSongs(songs, limit = 5) {
  if (!Array.isArray(songs)) return;
  for (const song of songs.slice(0, Math.max(0, limit))) {
    if (!song || typeof song !== 'object') continue;
    getLyrics(song.videoId ?? song.id, songDetails(song)).catch(() => {});
  }
}

// ---- parsing ----

// The first time tag of the shape [m:s.f] that has something after it on the
// line; whatever follows a carriage return does not count.
const TIMED_LINE = /\[(\d+):(\d+)\.(\d+)\]([^\r]+)/;

// Time-tagged text to timed lines { time, text }, in the order of the text.
// Fraction digits are read as a whole number of hundredths: [01:02.50] is 62.5 s.
export function parseSynced(lyrics) {
  if (typeof lyrics !== 'string' || lyrics === '') return [];
  const lines = [];
  for (const line of lyrics.split('\n')) {
    if (line.trim() === '') continue;
    const match = TIMED_LINE.exec(line);
    if (!match) continue;
    const [, minutes, seconds, fraction, rest] = match;
    lines.push({
      time: Number(minutes) * 60 + Number(seconds) + Number(fraction) / 100,
      text: rest.trim(),
    });
  }
  return lines;
}

// ---- loading the playing track's lyrics ----

function scrollPanelToTop() {
  if (dom.lyricsContainer) dom.lyricsContainer.scrollTop = 0;
}

// Takes the previous track's lyrics down and shows the panel loading for `id`;
// an answer still on its way for another track is dropped from here on.
export function showLyricsLoading(id) {
  const key = getLyricsKey(id);
  resetLyricsState();
  state.activeLyricsId = key;
  renderLyrics({ loading: true });
  scrollPanelToTop();
}

// Fetches and shows the lyrics of the track that has just started. A slow answer
// for an earlier track is dropped: the newest load owns the display.
export async function loadLyricsForTrack(id) {
  const key = getLyricsKey(id);
  showLyricsLoading(id);

  const payload = await getLyrics(id);
  if (state.activeLyricsId !== key) return;

  resetLyricsState();
  state.activeLyricsId = key;
  renderLyrics(payload || undefined);
  scrollPanelToTop();
}

export function resetLyricsState() {
  state.activeLyricLineIndex = -1;
  state.activeLyricsId = '';
  state.syncedLyrics = [];
  cancelScrollAnimations();
  scrollPanelToTop();
  renderLyrics(null);
}

// ---- rendering ----

function dotElement() {
  const dot = document.createElement('span');
  dot.className = 'lyrics-dot';
  dot.style.setProperty('--fill', '0%');
  const fill = document.createElement('span');
  fill.className = 'lyrics-dot-fill';
  fill.style.setProperty('--fill', '0%');
  dot.appendChild(fill);
  return dot;
}

function appendDots(parent) {
  for (let k = 0; k < DOT_COUNT; k += 1) parent.appendChild(dotElement());
  return parent;
}

function loadingElement() {
  const element = document.createElement('div');
  element.className = 'lyrics-empty';
  element.id = 'fpLyricsEmpty';
  element.textContent = 'Loading...';
  return element;
}

// The dots stand for lyrics that are missing; alone they read as still
// loading, so a caption under them says so.
function noLyricsElement() {
  const element = document.createElement('div');
  element.className = 'lyrics-dots';
  element.id = 'fpLyricsEmpty';
  appendDots(element);
  const caption = document.createElement('p');
  caption.className = 'lyrics-none-caption';
  caption.textContent = NO_LYRICS_CAPTION;
  element.appendChild(caption);
  return element;
}

function entryElement(entry, index) {
  const element = document.createElement('div');
  element.className = 'lyrics-line';
  element.dataset.index = String(index);
  if (entry.isDot) {
    element.classList.add('lyrics-dots-interlude');
    element.dataset.gapStart = String(entry.gapStart);
    element.dataset.gapEnd = String(entry.gapEnd);
    appendDots(element);
  } else {
    element.textContent = entry.text;
  }
  return element;
}

function interludeEntry(firstLineTime) {
  return {
    time: 0.001,
    isDot: true,
    gapStart: 0,
    gapEnd: firstLineTime,
    text: '● ● ●',
  };
}

// The page's root carries `arabicText` exactly when its visible text has Arabic in it.
export function applyArabicClass() {
  const body = document.body;
  if (!body) return;
  const text = typeof body.innerText === 'string' ? body.innerText : body.textContent;
  document.documentElement.classList.toggle('arabicText', isArabicText(text));
}

function seekTo(seconds) {
  const audio = dom.audio;
  if (!audio) return;
  audio.currentTime = seconds;
  updateLyrics(seconds);
  if (audio.paused) playMusic();
}

function gapOf(start, end) {
  return Math.max(end - start, MIN_GAP_SECONDS);
}

// Dot k of the interlude leads to the point k thirds into the silence.
function bindInterludeDots(box) {
  const interlude = box.querySelector('.lyrics-dots-interlude');
  if (!interlude) return;
  const entry = state.syncedLyrics[Number(interlude.dataset.index)];
  if (!entry?.isDot) return;
  interlude.querySelectorAll('.lyrics-dot').forEach((dot, k) => {
    dot.addEventListener('click', (event) => {
      event.stopPropagation();
      const end = Number.isFinite(entry.gapEnd) ? entry.gapEnd : dom.audio?.duration || 0;
      seekTo(entry.gapStart + (gapOf(entry.gapStart, end) * k) / DOT_COUNT);
    });
  });
}

// Shows a payload ({ lyrics, isRightToLeft }), the loading state ({ loading: true }),
// the reset signal (null: forget the lines, leave the box as it is), or, with no
// payload at all, the no-lyrics dots.
export function renderLyrics(payload) {
  const box = dom.lyricsContainer;
  if (!box) return;
  state.activeLyricLineIndex = -1;
  const rightToLeft = Boolean(payload && !payload.loading && payload.isRightToLeft);
  state.lyricsRightToLeft = rightToLeft;
  box.classList.toggle('rtl', rightToLeft);

  forgetTranslation();
  if (payload === null) {
    state.syncedLyrics = [];
    applyArabicClass();
    return;
  }
  if (payload && payload.loading) {
    state.syncedLyrics = [];
    box.replaceChildren(loadingElement());
    return;
  }
  const lines = payload ? parseSynced(payload.lyrics) : [];
  if (lines.length === 0) {
    state.syncedLyrics = [];
    box.replaceChildren(noLyricsElement());
    applyArabicClass();
    return;
  }
  const entries =
    lines[0].time >= INTERLUDE_THRESHOLD_SECONDS
      ? [interludeEntry(lines[0].time), ...lines]
      : lines;
  state.syncedLyrics = entries;
  box.replaceChildren(...entries.map(entryElement));
  applyArabicClass();
  bindInterludeDots(box);
  createTranslationDropdown(box, payload.lyrics);
}

// ---- following the music ----

// Index of the entry that is current at `currentTime`, or -1. The walk stops at
// the first entry that starts later.
export function getCurrentLine(currentTime) {
  const entries = state.syncedLyrics;
  let index = -1;
  for (let i = 0; i < entries.length; i += 1) {
    if (entries[i].time > currentTime) break;
    index = i;
  }
  return index;
}

function clamp01(value) {
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

function setFill(dot, value, active) {
  dot.style.setProperty('--fill', value);
  dot.firstElementChild?.style.setProperty('--fill', value);
  dot.classList.toggle('active', active);
}

// The interlude's dots fill one after the other over the silence.
function fillInterludeDots(element, start, end, currentTime) {
  const frac = clamp01((currentTime - start) / gapOf(start, end));
  const dots = element.getElementsByClassName('lyrics-dot');
  for (let k = 0; k < dots.length; k += 1) {
    const fill = clamp01(frac * DOT_COUNT - k);
    setFill(dots[k], String(fill), fill > 0.01);
  }
}

function lyricsBoxes() {
  const boxes = [];
  if (dom.lyricsContainer) boxes.push(dom.lyricsContainer);
  if (dom.fpLyricsContainer) boxes.push(dom.fpLyricsContainer);
  return boxes;
}

function numberOr(text, fallback) {
  const value = Number.parseFloat(text);
  return Number.isFinite(value) ? value : fallback;
}

// Before the first line: the interlude's dots, or the no-lyrics dots lighting
// one by one as the track (or the silence before the first line) goes by.
export function updateLyricsDots(currentTime) {
  const entries = state.syncedLyrics;
  for (const box of lyricsBoxes()) {
    const interlude = box.querySelector('.lyrics-dots-interlude');
    if (interlude) {
      const start = numberOr(interlude.dataset.gapStart, 0);
      const end = numberOr(interlude.dataset.gapEnd, 0);
      fillInterludeDots(interlude, start, end, currentTime);
      continue;
    }
    const dots = box.getElementsByClassName('lyrics-dot');
    if (dots.length === 0) continue;
    const duration = dom.audio?.duration;
    const end = entries.length > 0 ? entries[0].time : Number.isFinite(duration) ? duration : 0;
    const frac = clamp01(currentTime / Math.max(end, MIN_GAP_SECONDS));
    const lit = Math.min(dots.length, Math.floor(frac * (dots.length + 1)));
    for (let k = 0; k < dots.length; k += 1) setFill(dots[k], k < lit ? '100%' : '0%', k < lit);
  }
}

// Brings both boxes up to date for `currentTime`: the highlight, the interlude's
// dots, and a scroll when the current line changes.
export function updateLyrics(currentTime) {
  const entries = state.syncedLyrics;
  if (entries.length === 0 || currentTime < entries[0].time) {
    // Back before the first line (a seek): no line is being sung any more.
    if (state.activeLyricLineIndex !== -1) {
      state.activeLyricLineIndex = -1;
      for (const box of lyricsBoxes()) {
        for (const line of box.getElementsByClassName('lyrics-line'))
          line.classList.remove('active');
      }
    }
    updateLyricsDots(currentTime);
    return;
  }
  const index = getCurrentLine(currentTime);
  const entry = entries[index];
  for (const box of lyricsBoxes()) {
    const lines = box.getElementsByClassName('lyrics-line');
    for (let i = 0; i < lines.length; i += 1) lines[i].classList.toggle('active', i === index);
    if (entry?.isDot && lines[index])
      fillInterludeDots(lines[index], entry.gapStart, entry.gapEnd, currentTime);
  }
  if (index !== state.activeLyricLineIndex) {
    state.activeLyricLineIndex = index;
    smoothScrollLyricsTo(index);
  }
}

// ---- the per-frame loop while audio plays ----

function lyricsFrame() {
  state.lyricsAnimationFrame = 0;
  const audio = dom.audio;
  if (!audio) return;
  updateLyrics(audio.currentTime);
  if (isPlaying(audio)) state.lyricsAnimationFrame = requestAnimationFrame(lyricsFrame);
}

export function startLyricsAnimation() {
  if (state.lyricsAnimationFrame) cancelAnimationFrame(state.lyricsAnimationFrame);
  state.lyricsAnimationFrame = requestAnimationFrame(lyricsFrame);
}

export function stopLyricsAnimation() {
  if (state.lyricsAnimationFrame) cancelAnimationFrame(state.lyricsAnimationFrame);
  state.lyricsAnimationFrame = 0;
}

export function syncLyricsAnimation() {
  const audio = dom.audio;
  if (!audio) return;
  updateLyrics(audio.currentTime);
  if (isPlaying(audio)) startLyricsAnimation();
}

// ---- clicks ----

// The point k thirds into the interlude's silence that dot k of `interlude` leads to.
function interludeDotTime(interlude, dot) {
  const entry = state.syncedLyrics[Number(interlude.dataset.index)];
  if (!entry?.isDot) return null;
  const k = [...interlude.getElementsByClassName('lyrics-dot')].indexOf(dot);
  const end = Number.isFinite(entry.gapEnd) ? entry.gapEnd : dom.audio?.duration || 0;
  return entry.gapStart + (gapOf(entry.gapStart, end) * Math.max(0, k)) / DOT_COUNT;
}

// A click on a line (in either box) jumps to just before it. The full player's
// copy has no actions of its own, so its interlude dots are served here too.
export function handleLyricsLineClick(event) {
  const dot = event.target.closest?.('.lyrics-dots-interlude .lyrics-dot');
  if (dot && event.currentTarget.contains(dot)) {
    const time = interludeDotTime(dot.closest('.lyrics-dots-interlude'), dot);
    if (time !== null) {
      seekTo(time);
      return;
    }
  }
  const line = event.target.closest('.lyrics-line');
  if (!line || !event.currentTarget.contains(line)) return;
  const text = line.dataset.index;
  const index = /^\d+$/.test(text ?? '') ? Number(text) : -1;
  if (index < 0 || index >= state.syncedLyrics.length) return;
  const time = state.syncedLyrics[index]?.time;
  if (typeof time !== 'number' || !Number.isFinite(time)) return;
  seekTo(Math.max(0, time - SEEK_LEAD_SECONDS));
}

// ---- the side panel and the lyrics buttons ----

export function setLyricsPanel(open) {
  const panel = dom.lyricsPanel;
  const button = dom.lyricsToggleBtn;
  const layout = document.querySelector('.content-layout');
  if (!panel || !button || !layout) return;
  panel.classList.toggle('closed', !open);
  button.classList.toggle('active', Boolean(open));
  layout.classList.toggle('lyrics-open', Boolean(open));
  if (open && state.activeLyricLineIndex >= 0) {
    requestAnimationFrame(() => smoothScrollLyricsTo(state.activeLyricLineIndex));
  }
}

export function toggleLyricsPanel() {
  const panel = dom.lyricsPanel;
  if (!panel) return;
  setLyricsPanel(panel.classList.contains('closed'));
}

// The player bar's and the full player's lyrics buttons. On narrow windows with
// a track the full player stands in for the side panel.
// The open full player covers the side panel at every width, so there its own
// lyrics area answers the button.
export function handleLyricsButtonClick(event) {
  if (!event.target.closest('#lyricsToggleBtn, #fpLyricsToggleBtn')) return;
  const fullPlayer = dom.fullPlayer;
  const narrow = window.innerWidth <= NARROW_WIDTH_PX && state.currentSongId;
  if (fullPlayer && (narrow || isFullPlayerOpen())) {
    if (fullPlayer.classList.contains('open')) {
      const visible = fullPlayer.classList.toggle('lyrics-visible');
      // The area had no size while hidden, so the sung line is centred now.
      if (visible && state.activeLyricLineIndex >= 0 && dom.fpLyricsContainer) {
        requestAnimationFrame(() =>
          smoothScrollLyricsTo(state.activeLyricLineIndex, dom.fpLyricsContainer),
        );
      }
    } else {
      openFullPlayer();
    }
  } else {
    toggleLyricsPanel();
  }
  // The panel changes the width of the results, and with it the tab indicator.
  requestAnimationFrame(() => updateTabIndicator(document.getElementById('searchTabs')));
}

// Keeps the full player's box a copy of the panel's while the full player is open.
function observePanelBox() {
  const box = dom.lyricsContainer;
  if (!box || typeof MutationObserver !== 'function') return;
  const observer = new MutationObserver(() => {
    if (dom.fullPlayer?.classList.contains('open')) loadFullPlayerLyrics();
  });
  observer.observe(box, { childList: true, subtree: true });
}

// Installs the page's lyrics handlers: the lyrics buttons, click-to-seek in both
// boxes and the full player's copy. Called once by the entry module.
// Where the open panel covers the window, Escape closes it (the full player,
// above it, takes Escape first).
function handleLyricsPanelEscape(event) {
  if (event.key !== 'Escape' || isFullPlayerOpen()) return;
  if (window.innerWidth > PANEL_OVERLAY_WIDTH_PX) return;
  if (dom.lyricsPanel && !dom.lyricsPanel.classList.contains('closed')) setLyricsPanel(false);
}

export function wireLyrics() {
  document.addEventListener('click', handleLyricsButtonClick);
  document
    .getElementById('lyricsPanelClose')
    ?.addEventListener('click', () => setLyricsPanel(false));
  document.addEventListener('keydown', handleLyricsPanelEscape);
  dom.lyricsContainer?.addEventListener('click', handleLyricsLineClick);
  dom.fpLyricsContainer?.addEventListener('click', handleLyricsLineClick);
  observePanelBox();
}

// ---- translation ----

const TIME_TAG = /\[\d+:\d+\.\d+\]/g;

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
        .replace(TIME_TAG, '')
        .trim(),
    );
    if (typeof code !== 'string' || code === '' || code === 'und') return 'EN';
    return getLangName(code) ?? code.toUpperCase();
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
    return { ...entry, text: part === '' ? entry.text : part };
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

function forgetTranslation() {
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
  state.activeLyricLineIndex = -1;
  syncLyricsAnimation();
}

function moveOptionToSecondPlace(selector, value) {
  const option = [...selector.options].find((item) => item.value === value);
  if (option && selector.options[1] !== option)
    selector.insertBefore(option, selector.options[1] ?? null);
}

// The selector's answer to a choice. A failed translation leaves the lines as
// they were, says so, and puts the selector back on what is shown.
async function chooseTranslation(selector, previous) {
  const name = selector.value || null;
  state.currentTranslationLang = name;
  if (name) moveOptionToSecondPlace(selector, name);
  const original = state.originalLyrics;
  if (!name) {
    state.syncedLyrics = copyEntries(original);
    state.translatedLyrics = null;
    renderTranslatedLyrics();
    return;
  }
  const targetLang = getLangCode(name);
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
    state.syncedLyrics = copyEntries(translated);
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
  }
}

function optionElement(text, value) {
  const option = document.createElement('option');
  option.value = value;
  option.textContent = text;
  return option;
}

// The language selector above the panel's lines: "Original", then every
// language of the table. The lyrics' own language is preselected, which
// translates nothing.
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
  for (const { name } of languages) selector.append(optionElement(name, name));
  let shown = null;
  selector.addEventListener('change', () => {
    const previous = shown;
    shown = selector.value || null;
    chooseTranslation(selector, previous).then(() => {
      shown = state.currentTranslationLang;
    });
  });
  const original = state.originalLyrics;
  detectLanguage(lyricsFormatted).then((name) => {
    if (state.originalLyrics !== original || selector.value !== '') return; // new lyrics, or the user chose first
    if ([...selector.options].some((option) => option.value === name && name !== '')) {
      selector.value = name;
      shown = name;
      refreshFullPlayerCopy();
    }
  });
  lyricsBody.prepend(selector);
  return selector;
}

// The engine's track changes: the loading caption once its source is set, the
// lyrics once it plays.
onPlayerEvent('songload', ({ id }) => showLyricsLoading(id));
onPlayerEvent('songplay', ({ id, resumed }) => {
  if (!resumed) loadLyricsForTrack(id);
});
