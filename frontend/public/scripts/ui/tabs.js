// The tab bars' sliding indicator (search results, library, settings): it sits
// under the active tab once the bar is laid out.

/** Runs `callback` on the next frame (or soon, where there are no frames). */
export function nextFrame(callback) {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(callback);
  else setTimeout(callback, 0);
}

// Slides the indicator under the active tab of `container` on the next two
// frames, so that it measures the laid-out bar. Several callers ask for the same
// frames (the bar being built, its content, resizes); each bar is measured once
// per frame, and the indicator's style is written only when it changes, so that
// the placement forces no extra style or layout pass.
const pendingPlacements = new WeakMap(); // bar -> { again: place on the frame after as well }

function placeOnNextFrame(bar, again) {
  const pending = pendingPlacements.get(bar);
  if (pending) {
    pending.again ||= again;
    return;
  }
  const placement = { again };
  pendingPlacements.set(bar, placement);
  nextFrame(() => {
    pendingPlacements.delete(bar);
    placeTabIndicator(bar);
    if (placement.again) placeOnNextFrame(bar, false);
  });
}

function placeTabIndicator(container) {
  const active = container.querySelector('.search-tab.active');
  const indicator = container.querySelector('.tab-indicator');
  const list = container.querySelector('.tab-list');
  if (!active || !indicator || !list) return;
  // Layout offsets when there are any, else the boxes (the first tab sits at 0).
  let width = active.offsetWidth;
  let offset = active.offsetLeft;
  if (!width || !offset) {
    const box = active.getBoundingClientRect();
    if (!width) width = box.width;
    if (!offset) offset = box.left - list.getBoundingClientRect().left;
  }
  const widthText = `${Math.max(0, width)}px`;
  const transformText = `translateX(${Math.max(0, offset)}px)`;
  if (indicator.style.width !== widthText) indicator.style.width = widthText;
  if (indicator.style.transform !== transformText) indicator.style.transform = transformText;
}

export function updateTabIndicator(container) {
  const active = container?.querySelector('.search-tab.active');
  const indicator = container?.querySelector('.tab-indicator');
  const list = container?.querySelector('.tab-list');
  if (!container || !active || !indicator || !list) return;
  placeOnNextFrame(container, true);
}
