// The shown lyrics entries following the music: the line being sung is
// highlighted in both boxes and kept in the middle, the dots before the first
// line fill, and a per-frame loop drives it while the audio plays.
import { state } from '../state.js';
import { dom } from '../utils/dom.js';
import { isPlaying } from './deck-view.js';
import { smoothScrollLyricsTo } from './lyrics-scroll.js';
import { DOT_COUNT, lyricsBoxes } from './lyrics-markup.js';

export const MIN_GAP_SECONDS = 0.001;

// The entries the boxes are drawn from (lines, and the opening interlude), in
// display order; nothing is highlighted until the next update.
export function showEntries(entries) {
  state.activeLyricLineIndex = -1;
  state.syncedLyrics = entries;
}

export function forgetActiveLine() {
  state.activeLyricLineIndex = -1;
}

export function gapOf(start, end) {
  return Math.max(end - start, MIN_GAP_SECONDS);
}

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

// The sung line's timed words: those sung are full, the one being sung fills
// over its time, those to come are empty. Only changed values are written.
function fillWords(line, words, currentTime) {
  const spans = line.getElementsByClassName('lyrics-word');
  const count = Math.min(spans.length, words.length);
  for (let k = 0; k < count; k += 1) {
    const { time, end } = words[k];
    const frac = currentTime >= end ? 1 : clamp01((currentTime - time) / (end - time));
    const value = frac >= 1 ? '100%' : frac <= 0 ? '0%' : `${(frac * 100).toFixed(1)}%`;
    const style = spans[k].style;
    if (style.getPropertyValue('--fill') !== value) style.setProperty('--fill', value);
  }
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
    else if (entry?.words && lines[index]) fillWords(lines[index], entry.words, currentTime);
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
