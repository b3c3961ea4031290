// The downloads screen and its list: downloaded tracks (play, remove), jobs
// waiting or running, failed jobs (retry, clear); and the downloaded marks of
// the rows on screen. Record texts go in as text only.
import { state } from '../state.js';
import { dlIconSvg } from '../config.js';
import { dom, makeElement, makeIcon } from '../utils/dom.js';
import { flashToast } from '../ui/toast.js';
import { isCurrentStart, reportStartEvent } from '../player/audio-core.js';
import { setViewTitle, showHomeView } from '../ui/navigation.js';
import { dbGetAll } from './offline-db.js';
import {
  JOB_DOWNLOADING,
  downloadListGroups,
  jobLine,
  progressPercent,
  trackLine,
} from './offline-data.js';
import {
  clearCompletedDownloads,
  clearErroredDownloads,
  deleteOfflineTrack,
  onDownloadProgress,
  onDownloadsChange,
  retryDownload,
} from './offline.js';
import { playOfflineTrack } from '../player/offline-playback.js';
import { beginStart } from '../player/now-playing.js';

// The heading, the "Clear Completed" button and the (empty) list, for the
// downloads screen and the library's Downloads tab alike.
export function downloadQueueParts() {
  const clear = makeElement('button', 'offline-clear-btn');
  clear.id = 'clearCompletedBtn';
  clear.type = 'button';
  clear.append(makeIcon('check'), makeElement('span', '', 'Clear Completed'));
  clear.addEventListener('click', () => {
    clearCompletedDownloads().catch((error) =>
      console.error('Could not clear the completed downloads:', error),
    );
  });
  const list = makeElement('div', 'download-queue-list');
  list.id = 'downloadQueueList';
  return [makeElement('h2', '', 'Download Queue'), clear, list];
}

export function showDownloadsTab() {
  showHomeView();
  setViewTitle('Downloads');
  if (dom.sectionLabel) dom.sectionLabel.textContent = 'Offline tracks and downloads';
  const grid = document.getElementById('resultsGrid');
  if (!grid) return;
  grid.className = 'list-grid';
  grid.replaceChildren();
  const block = makeElement('div', 'offline-downloads');
  block.append(...downloadQueueParts());
  grid.append(block);
  renderDownloadQueueUI();
}

// ---- playing from the list ----

// The stored file plays as it is, without the engine's history and queue; a
// start still under way in the engine stops at its next wait.
function playFromList(videoId) {
  const generation = beginStart();
  reportStartEvent('stop');
  playOfflineTrack(videoId, () => isCurrentStart(generation)).catch((error) =>
    console.error('Offline play failed:', error),
  );
}

// ---- the list ----

function itemThumb(address) {
  const image = makeElement('img', 'offline-item-thumb');
  image.loading = 'lazy';
  image.alt = '';
  image.src = address ? String(address) : 'icon.png';
  return image;
}

function item(record, line) {
  const node = makeElement('div', 'offline-item');
  node.dataset.videoId = String(record.videoId ?? '');
  const info = makeElement('div', 'offline-item-info');
  info.append(
    makeElement('div', 'offline-item-title', String(record.title ?? '')),
    makeElement('div', 'offline-item-meta', line),
  );
  node.append(itemThumb(record.thumbnail), info);
  return node;
}

function iconButton(className, icon, label, onClick) {
  const button = makeElement('button', className);
  button.type = 'button';
  button.title = label;
  button.setAttribute('aria-label', label);
  button.append(makeIcon(icon));
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    onClick();
  });
  return button;
}

function trackItem(track) {
  const node = item(track, trackLine(track));
  node.append(
    iconButton('offline-item-del', 'trash', 'Remove download', () => {
      deleteOfflineTrack(track.videoId).catch((error) => {
        console.error('Could not remove the download:', error);
        flashToast('Could not remove the download.', 'error');
      });
    }),
  );
  node.addEventListener('click', () => playFromList(track.videoId));
  return node;
}

// The bytes each running job has received so far, so that a redraw keeps its bar;
// and the running jobs on screen, by id.
const progressOfJob = new Map();
const runningJobs = new Map();

function showProgress(node, job, progress) {
  const percent = progressPercent(progress);
  const bar = node.querySelector('.offline-progress');
  const meta = node.querySelector('.offline-item-meta');
  if (!bar || !meta) return;
  bar.setAttribute('aria-valuenow', String(percent ?? 0));
  bar.firstElementChild?.style.setProperty('width', `${percent ?? 0}%`);
  bar.classList.toggle('offline-progress-unknown', percent === null);
  meta.textContent = jobLine(job, progress);
}

function jobItem(job) {
  const node = item(job, jobLine(job));
  node.dataset.jobId = String(job.id ?? '');
  if (job.status === JOB_DOWNLOADING) {
    const bar = makeElement('div', 'offline-progress');
    bar.setAttribute('role', 'progressbar');
    bar.setAttribute('aria-label', `Downloading ${String(job.title ?? '')}`);
    bar.setAttribute('aria-valuemin', '0');
    bar.setAttribute('aria-valuemax', '100');
    bar.append(makeElement('div', 'offline-progress-fill'));
    node.querySelector('.offline-item-info')?.append(bar);
    node.append(makeElement('span', 'offline-spinner'));
    runningJobs.set(job.id, job);
    showProgress(node, job, progressOfJob.get(job.id));
  }
  return node;
}

function erroredItem(job) {
  const node = jobItem(job);
  node.classList.add('offline-item-error');
  node.append(
    iconButton('offline-item-retry', 'download', 'Try again', () => {
      retryDownload(job).catch((error) => {
        console.error('Could not queue the download again:', error);
        flashToast('Unable to queue this song for download.', 'error');
      });
    }),
  );
  return node;
}

function sectionHeader(text) {
  return makeElement('div', 'offline-section-header', text);
}

let drawNumber = 0; // a slower, older draw never replaces a newer one

export async function renderDownloadQueueUI() {
  const list = document.getElementById('downloadQueueList');
  if (!list || !list.isConnected) return;
  drawNumber += 1;
  const draw = drawNumber;
  let jobs;
  let tracks;
  try {
    [jobs, tracks] = await Promise.all([dbGetAll('queue'), dbGetAll('tracks')]);
  } catch (error) {
    console.error('Could not read the downloads:', error);
    jobs = null;
  }
  if (draw !== drawNumber || !list.isConnected) return;
  if (jobs === null) {
    list.replaceChildren(makeElement('p', 'offline-empty', 'Downloads are not available here.'));
    return;
  }
  const { active, errored } = downloadListGroups(jobs);
  runningJobs.clear();
  for (const id of progressOfJob.keys()) {
    if (!active.some((job) => job.id === id && job.status === JOB_DOWNLOADING))
      progressOfJob.delete(id);
  }
  const nodes = [];
  if (tracks.length > 0) {
    nodes.push(sectionHeader(`Downloaded (${tracks.length})`), ...tracks.map(trackItem));
  }
  if (active.length > 0) {
    nodes.push(sectionHeader(`Downloads (${active.length})`), ...active.map(jobItem));
  }
  if (errored.length > 0) {
    const header = sectionHeader(`Errored (${errored.length})`);
    header.classList.add('offline-errored-header');
    const clear = makeElement('span', 'offline-clear-errored', 'Clear Errored');
    header.append(clear);
    header.addEventListener('click', () => {
      clearErroredDownloads().catch((error) =>
        console.error('Could not clear the failed downloads:', error),
      );
    });
    nodes.push(header, ...errored.map(erroredItem));
  }
  if (nodes.length === 0) nodes.push(makeElement('p', 'offline-empty', 'No downloads yet.'));
  list.replaceChildren(...nodes);
}

// ---- downloaded marks of the rows on screen ----

const TITLE_OF_ROW = '.list-title, .artist-track-title, .album-track-title';

// Rows drawn before a download finished or was removed get or lose the mark now.
export function markDownloadedRows(root = document) {
  const ids = state.downloadedIds instanceof Set ? state.downloadedIds : new Set();
  for (const row of root.querySelectorAll('[data-video-id]')) {
    const title = row.querySelector(TITLE_OF_ROW);
    if (!title) continue;
    const mark = title.querySelector(':scope > .downloaded-icon');
    const downloaded = ids.has(row.dataset.videoId);
    if (downloaded && !mark) title.insertAdjacentHTML('afterbegin', dlIconSvg);
    else if (!downloaded && mark) mark.remove();
  }
}

// The store's changes: the rows' downloaded marks, or the downloads list.
onDownloadsChange(({ downloaded }) => {
  if (downloaded) markDownloadedRows();
  else renderDownloadQueueUI();
});

onDownloadProgress((progress) => {
  progressOfJob.set(progress.id, progress);
  const node = document.querySelector(
    `#downloadQueueList .offline-item[data-job-id="${CSS.escape(String(progress.id))}"]`,
  );
  const job = runningJobs.get(progress.id);
  if (node && job) showProgress(node, job, progress);
});
