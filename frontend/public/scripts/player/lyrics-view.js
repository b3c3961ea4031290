// The playing track's lyrics in the side panel's box (the full player's box
// holds a copy): loading, the timed lines with an opening interlude when the
// first line comes late, or the no-lyrics dots.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { getLyricsKey } from '../utils/helpers.js';
import { cancelScrollAnimations } from './lyrics-scroll.js';
import { onPlayerEvent } from './player-events.js';
import { getLyrics } from './lyrics-fetch.js';
import { parseSynced, plainLyricsLines } from './lyrics-parse.js';
import {
  applyArabicClass,
  entryElement,
  loadingElement,
  noLyricsElement,
  plainLyricsElements,
} from './lyrics-markup.js';
import { forgetActiveLine, showEntries } from './lyrics-highlight.js';
import { bindInterludeDots } from './lyrics-seek.js';
import { createTranslationDropdown, forgetTranslation } from './lyrics-translation.js';

// A first line that starts this late gets an opening interlude of three dots.
export const INTERLUDE_THRESHOLD_SECONDS = 5;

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
  state.activeLyricsId = '';
  showEntries([]);
  cancelScrollAnimations();
  scrollPanelToTop();
  renderLyrics(null);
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

// Shows a payload ({ lyrics, isRightToLeft }): its timed lines, or its text
// under a not-synchronised caption when nothing in it is timed; the loading
// state ({ loading: true }); the reset signal (null: forget the lines, leave the
// box as it is); or, with no payload or no words at all, the no-lyrics dots.
export function renderLyrics(payload) {
  const box = dom.lyricsContainer;
  if (!box) return;
  forgetActiveLine();
  const rightToLeft = Boolean(payload && !payload.loading && payload.isRightToLeft);
  state.lyricsRightToLeft = rightToLeft;
  box.classList.toggle('rtl', rightToLeft);

  forgetTranslation();
  if (payload === null) {
    showEntries([]);
    applyArabicClass();
    return;
  }
  if (payload && payload.loading) {
    showEntries([]);
    box.replaceChildren(loadingElement());
    return;
  }
  const lines = payload ? parseSynced(payload.lyrics) : [];
  if (lines.length === 0) {
    showEntries([]);
    const plain = payload ? plainLyricsLines(payload.lyrics) : [];
    box.replaceChildren(...(plain.length > 0 ? plainLyricsElements(plain) : [noLyricsElement()]));
    applyArabicClass();
    return;
  }
  const entries =
    lines[0].time >= INTERLUDE_THRESHOLD_SECONDS
      ? [interludeEntry(lines[0].time), ...lines]
      : lines;
  showEntries(entries);
  box.replaceChildren(...entries.map(entryElement));
  applyArabicClass();
  bindInterludeDots(box);
  // The language is guessed from the words alone, without tags and stamps.
  createTranslationDropdown(box, lines.map((line) => line.text).join('\n'));
}

// The engine's track changes: the loading caption once its source is set, the
// lyrics once it plays.
onPlayerEvent('songload', ({ id }) => showLyricsLoading(id));
onPlayerEvent('songplay', ({ id, resumed }) => {
  if (!resumed) loadLyricsForTrack(id);
});
