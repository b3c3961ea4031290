// Touch swipes: a song row or card swiped right joins the play queue (narrow
// windows only), and a quick horizontal swipe over the player bar, the lyrics or
// the content area skips to the next or previous track.
import { state } from '../state.js';
import { addToQueue } from '../queue/queue-manager.js';
import { changeTrack } from '../queue/transport.js';

export const SWIPE_WINDOW_MAX_PX = 768;
export const SLIDE_START_PX = 5;
export const SLIDE_MAX_PX = 120;
export const QUEUE_DISTANCE_PX = 80;
export const SKIP_DISTANCE_PX = 60;
export const SKIP_MAX_MS = 300;
const CLICK_BLOCK_MS = 1000;

const ITEM_EXCLUDED = '.dotted, .list-remove, .play-overlay, .ctrl-btn';
const ITEM_SELECTOR = '.list-item-wrap, .song-card';
const SKIP_AREAS = '.player-deck, .lyrics-container, .content-area';

// How far a row slides for a finger `distance` px to the right (0: it stays).
export function slideOffset(distance) {
  return distance > SLIDE_START_PX ? Math.min(distance, SLIDE_MAX_PX) : 0;
}

// What a quick swipe asks for: 1 (next), -1 (previous) or 0.
export function skipDirection(dx, dy, dt) {
  if (dt > SKIP_MAX_MS || Math.abs(dy) > 2 * Math.abs(dx)) return 0;
  if (Math.abs(dx) <= SKIP_DISTANCE_PX) return 0;
  return dx < 0 ? 1 : -1;
}

export function isClickBlocked(now, blockSince) {
  return blockSince > 0 && now - blockSince < CLICK_BLOCK_MS;
}

function firstTouch(event, list = 'touches') {
  return event[list]?.[0] ?? event.changedTouches?.[0] ?? null;
}

function slideBack(element, seconds, cleanupMs) {
  element.style.transition = `transform ${seconds}s ease`;
  element.style.transform = '';
  setTimeout(() => {
    element.style.transition = '';
    element.classList.remove('dragging');
  }, cleanupMs);
}

function clearItemSwipe() {
  state.swipeItemSlideEl = null;
  state.swipeItemTarget = null;
  state.swipeItemStartX = 0;
}

function onItemStart(event) {
  if (window.innerWidth > SWIPE_WINDOW_MAX_PX) return;
  const target = event.target;
  if (target.closest?.(ITEM_EXCLUDED)) return;
  const item = target.closest?.(ITEM_SELECTOR);
  if (!item) return;
  const slide = item.classList.contains('song-card') ? item : item.querySelector('.list-item');
  const touch = firstTouch(event);
  if (!slide || !touch) return;
  state.swipeItemSlideEl = slide;
  state.swipeItemTarget = item;
  state.swipeItemStartX = touch.clientX;
  slide.classList.add('dragging');
}

function onItemMove(event) {
  const slide = state.swipeItemSlideEl;
  const touch = firstTouch(event);
  if (!slide || !touch) return;
  const offset = slideOffset(touch.clientX - state.swipeItemStartX);
  if (offset === 0) return;
  event.preventDefault(); // the row slides instead of the page scrolling
  state.swipeClickBlock = Date.now();
  slide.style.transform = `translateX(${offset}px)`;
}

function onItemEnd(event) {
  const slide = state.swipeItemSlideEl;
  if (!slide) return;
  const touch = firstTouch(event, 'changedTouches');
  const distance = touch ? touch.clientX - state.swipeItemStartX : 0;
  if (distance > SLIDE_START_PX) state.swipeClickBlock = Date.now();
  const song = slide.songRecord ?? state.swipeItemTarget?.songRecord;
  if (distance > QUEUE_DISTANCE_PX && song) addToQueue(song);
  slideBack(slide, 0.3, 310);
  setTimeout(() => {
    state.swipeClickBlock = 0;
  }, 1100);
  clearItemSwipe();
}

function onItemCancel() {
  const slide = state.swipeItemSlideEl;
  if (!slide) return;
  slideBack(slide, 0.25, 260);
  state.swipeClickBlock = 0;
  clearItemSwipe();
}

function onSkipStart(event) {
  const target = event.target;
  if (target.closest?.('.list-item, .song-card, .list-item-wrap')) return;
  if (!target.closest?.(SKIP_AREAS)) return;
  const touch = firstTouch(event);
  if (!touch) return;
  state.touchStartX = touch.clientX;
  state.touchStartY = touch.clientY;
  state.touchStartTime = Date.now();
}

function onSkipEnd(event) {
  if (!state.touchStartTime) return;
  const touch = firstTouch(event, 'changedTouches');
  if (touch) {
    const direction = skipDirection(
      touch.clientX - state.touchStartX,
      touch.clientY - state.touchStartY,
      Date.now() - state.touchStartTime,
    );
    if (direction !== 0) changeTrack(direction);
  }
  state.touchStartX = 0;
  state.touchStartY = 0;
  state.touchStartTime = 0;
}

let installed = false;

export function initSwipeGestures() {
  if (installed) return;
  installed = true;
  document.addEventListener('touchstart', onItemStart, { passive: false });
  document.addEventListener('touchmove', onItemMove, { passive: false });
  document.addEventListener('touchend', onItemEnd, { passive: true });
  document.addEventListener('touchcancel', onItemCancel, { passive: true });
  document.addEventListener('touchstart', onSkipStart, { passive: true });
  document.addEventListener('touchend', onSkipEnd, { passive: true });
  // Releasing a swipe must not also play the row.
  document.addEventListener(
    'click',
    (event) => {
      if (!isClickBlocked(Date.now(), state.swipeClickBlock)) return;
      if (!event.target.closest?.('#resultsGrid, #deckNowPlaying')) return;
      event.stopPropagation();
      event.preventDefault();
    },
    true,
  );
}
