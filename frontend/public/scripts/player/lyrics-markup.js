// The elements the lyrics boxes are drawn from, and the page's Arabic marker.
import { dom } from '../utils/dom.js';
import { isArabicText } from '../utils/helpers.js';

export const DOT_COUNT = 3;
export const NO_LYRICS_CAPTION = 'No lyrics for this track';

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
  } else {
    element.textContent = entry.text;
  }
  return element;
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
