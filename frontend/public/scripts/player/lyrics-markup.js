// The elements the lyrics boxes are drawn from, and the page's Arabic marker.
import { dom } from '../utils/dom.js';
import { isArabicText } from '../utils/helpers.js';

export const DOT_COUNT = 3;
export const NO_LYRICS_CAPTION = 'No lyrics for this track';
export const UNSYNCED_CAPTION = 'These lyrics are not synchronised with the music';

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

export function loadingElement() {
  const element = document.createElement('div');
  element.className = 'lyrics-empty';
  element.id = 'fpLyricsEmpty';
  element.textContent = 'Loading...';
  return element;
}

// The dots stand for lyrics that are missing; alone they read as still
// loading, so a caption under them says so.
export function noLyricsElement() {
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

export function entryElement(entry, index) {
  const element = document.createElement('div');
  element.className = 'lyrics-line';
  element.dataset.index = String(index);
  if (entry.isDot) {
    element.classList.add('lyrics-dots-interlude');
    element.dataset.gapStart = String(entry.gapStart);
    element.dataset.gapEnd = String(entry.gapEnd);
    appendDots(element);
  } else if (entry.words) {
    // Timed words fill one by one while the line is sung.
    element.classList.add('lyrics-line-words');
    for (const word of entry.words) {
      const span = document.createElement('span');
      span.className = 'lyrics-word';
      span.textContent = word.text;
      span.style.setProperty('--fill', '0%');
      element.append(span);
    }
  } else {
    element.textContent = entry.text;
  }
  return element;
}

// Lyrics without times: the text as it is, under a caption that says why
// nothing follows the music. The lines are no `lyrics-line`, so they are
// neither highlighted nor seek.
export function plainLyricsElements(lines) {
  const caption = document.createElement('p');
  caption.className = 'lyrics-unsynced-caption';
  caption.textContent = UNSYNCED_CAPTION;
  const text = document.createElement('div');
  text.className = 'lyrics-plain';
  for (const line of lines) {
    const element = document.createElement('div');
    element.className = 'lyrics-plain-line';
    element.textContent = line;
    text.append(element);
  }
  return [caption, text];
}

// The side panel's box, and the full player's copy when the page has one.
export function lyricsBoxes() {
  const boxes = [];
  if (dom.lyricsContainer) boxes.push(dom.lyricsContainer);
  if (dom.fpLyricsContainer) boxes.push(dom.fpLyricsContainer);
  return boxes;
}

// The page's root carries `arabicText` exactly when its visible text has Arabic in it.
export function applyArabicClass() {
  const body = document.body;
  if (!body) return;
  const text = typeof body.innerText === 'string' ? body.innerText : body.textContent;
  document.documentElement.classList.toggle('arabicText', isArabicText(text));
}
