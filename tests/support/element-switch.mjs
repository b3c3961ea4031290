// Runs in the page (Chromium or the window): names the page's audio element "first" and the standby element
// "second", and logs both elements' "playing" and "ended" as "<event> <name>" in window.switchLog. Media
// events do not bubble, so they are caught on their way down to the element.
export function recordElementSwitch() {
  const log = [];
  window.switchLog = log;
  document.getElementById('audio').dataset.role = 'first';
  document.getElementById('audioStandby').dataset.role = 'second';
  for (const type of ['playing', 'ended']) {
    document.addEventListener(
      type,
      (event) => {
        if (event.target instanceof HTMLMediaElement)
          log.push(`${type} ${event.target.dataset.role}`);
      },
      true,
    );
  }
}

// Whether `log` shows the second element playing before the first one ended (a switch with no gap).
export function secondBeganBeforeFirstEnded(log) {
  const began = log.indexOf('playing second');
  return began >= 0 && log.includes('ended first') && began < log.indexOf('ended first');
}
