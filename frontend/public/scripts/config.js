// Constants shared by several modules, and the page-side settings of this build.

export const currentSongCookieName = 'orvel_current_song';
export const queueCookieName = 'orvel_queue';
export const cookieMaxAge = 2592000; // 30 days, in seconds
export const queuePrefetchIntervalMs = 600000;
export const OFFLINE_DB_NAME = 'orvel_offline_db';
export const targetGoal = 1000;

// The "downloaded" mark put in front of a title in lists; a screen reader says "Downloaded".
export const dlIconSvg =
  '<span class="downloaded-icon" role="img" aria-label="Downloaded"><svg class="svg-check" viewBox="0 0 60 60" aria-hidden="true">' +
  '<path class="check-path" d="M14 31 L25 42 L46 19"/></svg></span>';

export const defaultShortcuts = {
  queueAdd: { key: 'KeyQ', mod: 'alt', label: 'Add to Queue' },
  playPause: { key: 'KeyP', mod: 'alt', label: 'Play / Pause' },
  nextTrack: { key: 'ArrowRight', mod: 'alt', label: 'Next Track' },
  prevTrack: { key: 'ArrowLeft', mod: 'alt', label: 'Previous Track' },
};

// ---- Page-side settings of this build ----

// Public web site's root address, ending with a slash: share links ("#track/" and
// an id follow it), canonical and social-card addresses.
export const shareBaseUrl = 'https://orvel.app/';
// Catalogue image host; bare image ids become BASE/images/<id as path>/<size>x<size>.jpg.
export const imageCdnBaseUrl = 'https://images.orvel.app';
// Analytics tag id; while empty no analytics code is loaded at all.
export const analyticsTagId = '';
// Loader of the analytics service, used only when a tag id is set.
export const analyticsLoaderUrl = 'https://www.googletagmanager.com/gtag/js';
export const sideloadingGuideUrl = 'https://orvel.app/sideloading';
export const donationPageUrl = 'https://ko-fi.com/orvel';
// App downloads offered in the Downloads view. This build carries no app files,
// so both are empty and their entries stay hidden; set an address to offer one.
export const androidAppUrl = '';
export const windowsInstallerUrl = '';
// How to install Orvel on a desktop computer; the Downloads view always links it.
export const installNotesUrl = 'https://orvel.app/install';

// Shipped copies of the browser libraries (local paths of the asset tree).
export const dashLibraryUrl = 'vendor/dash.all.min.js';
export const languageIdentifierUrl = 'vendor/franc.js';
export const debugConsoleUrl = 'vendor/vconsole.min.js';
