// The offline store: a logged-in user's downloads, worked off as jobs of a
// persistent queue, each leaving the audio file and a track record in the
// offline database (../player/offline-playback.js plays them); removing a
// download; the server's list of the user's offline songs; storage figures.
// A mobile app container's storage plug-in keeps the files when present.
import { state } from '../state.js';
import { getOfflinePlugin } from '../utils/helpers.js';
import { flashToast } from '../ui/toast.js';
import { accountFetch, jsonRequest, withUserQuery } from '../auth/session.js';
import { dbDelete, dbGet, dbGetAll, dbGetAllByIndex, dbPut, inTransaction } from './offline-db.js';
import {
  INCOMPLETE_MESSAGE,
  JOB_COMPLETED,
  JOB_DOWNLOADING,
  JOB_ERROR,
  JOB_QUEUED,
  QUOTA_MESSAGE,
  announcedSize,
  downloadFailureMessage,
  downloadJob,
  downloadRequestBody,
  downloadedTrack,
  isQuotaError,
  jobsToSave,
  offlineFileName,
  offlineTrackId,
  refusalMessage,
  songCountText,
  storedBytes,
} from './offline-data.js';

// "downloadschange": the download jobs changed, or (`downloaded`) the set of
// downloaded tracks; the downloads view (./offline-ui.js) draws itself again.
/** @param {{ downloaded?: boolean }} [what] */
function raiseDownloadsChange({ downloaded = false } = {}) {
  window.dispatchEvent(new CustomEvent('downloadschange', { detail: { downloaded } }));
}

/** @param {(what: { downloaded: boolean }) => void} listener */
export function onDownloadsChange(listener) {
  window.addEventListener('downloadschange', (event) => listener(event.detail));
}

// "downloadprogress": bytes of a running job's file arrived (`{ id, received, total }`,
// `total` 0 when the reply did not say); the downloads list moves that job's bar.
/** @param {{ id: number, received: number, total: number }} progress */
function raiseDownloadProgress(progress) {
  window.dispatchEvent(new CustomEvent('downloadprogress', { detail: progress }));
}

/** @param {(progress: { id: number, received: number, total: number }) => void} listener */
export function onDownloadProgress(listener) {
  window.addEventListener('downloadprogress', (event) => listener(event.detail));
}

// ---- the downloaded set ----

export async function refreshDownloadedIds() {
  let tracks;
  try {
    tracks = await dbGetAll('tracks');
  } catch (error) {
    console.warn('Could not read the offline tracks:', error);
    return;
  }
  state.downloadedIds = new Set(tracks.map((track) => String(track.videoId)));
  raiseDownloadsChange({ downloaded: true });
}

// ---- queueing ----

// Storage may be cleared by the web view when space runs short unless the page
// asked to keep it; downloads are worth asking for.
function askToKeepStorage() {
  const storage = globalThis.navigator?.storage;
  if (typeof storage?.persist !== 'function') return;
  storage.persist().catch(() => {});
}

export async function startOfflineDownload(song) {
  if (!state.currentUser) {
    flashToast('Please log in first');
    return;
  }
  const videoId = offlineTrackId(song);
  if (!videoId) {
    flashToast('Cannot download: missing track ID', 'error');
    return;
  }
  if (await dbGet('tracks', videoId)) {
    flashToast('Already downloaded');
    return;
  }
  // A second press while the first job still waits or runs would fetch the file twice.
  const pending = await dbGetAllByIndex('queue', 'videoId', videoId);
  if (pending.some((job) => job.status === JOB_QUEUED || job.status === JOB_DOWNLOADING)) {
    flashToast('Already queued for download');
    return;
  }
  const job = downloadJob(song, state.offlineFormat);
  try {
    await dbPut('queue', job);
  } catch (error) {
    if (!isQuotaError(error)) throw error;
    flashToast(QUOTA_MESSAGE, 'error');
    return;
  }
  askToKeepStorage();
  flashToast(`Queued "${job.title}" for download`);
  raiseDownloadsChange();
  processDownloadQueue();
}

// Queues every song of an album or playlist that is neither stored nor already
// waiting, in list order, and tells how many went into the queue. `name` is what
// the user saves (the album's or playlist's title).
export async function saveSongsForOffline(songs, name) {
  if (!state.currentUser) {
    flashToast('Please log in first');
    return;
  }
  const [tracks, jobs] = await Promise.all([dbGetAll('tracks'), dbGetAll('queue')]);
  const format = state.offlineFormat;
  const { queued, alreadySaved } = jobsToSave(songs, {
    stored: tracks.map((track) => track.videoId),
    pending: jobs
      .filter((job) => job.status === JOB_QUEUED || job.status === JOB_DOWNLOADING)
      .map((job) => job.videoId),
    format,
  });
  if (queued.length === 0) {
    flashToast(
      alreadySaved > 0 ? `"${name}" is already saved for offline` : 'No songs to save for offline',
    );
    return;
  }
  try {
    await inTransaction(['queue'], 'readwrite', (stores) => {
      for (const job of queued) stores.queue.add(job);
    });
  } catch (error) {
    if (!isQuotaError(error)) throw error;
    flashToast(QUOTA_MESSAGE, 'error');
    return;
  }
  askToKeepStorage();
  flashToast(`Saving ${songCountText(queued.length)} of "${name}" for offline`);
  raiseDownloadsChange();
  processDownloadQueue();
}

// ---- working off the queue ----

// Jobs this page set to "downloading". One left in that status by a page that
// has closed since (reload, quit) would never finish: this page's first run
// puts it back in line.
const claimedHere = new Set();
const pageStartedAt = Date.now();
let abandonedJobsRequeued = null;

function requeueAbandonedJobs() {
  abandonedJobsRequeued ??= inTransaction(['queue'], 'readwrite', (stores) => {
    const request = stores.queue.index('status').openCursor(JOB_DOWNLOADING);
    request.onsuccess = () => {
      const cursor = request.result;
      if (!cursor) return;
      const job = cursor.value;
      if (!claimedHere.has(job.id) && !(Number(job.startedAt) >= pageStartedAt)) {
        cursor.update({ ...job, status: JOB_QUEUED });
      }
      cursor.continue();
    };
  }).catch((error) => console.warn('Could not look for abandoned downloads:', error));
  return abandonedJobsRequeued;
}

// Moves a job from "queued" to "downloading" in one transaction, so that two
// runs at once never both take it. Answers the job, or null when another run
// has it (or it was cleared).
async function claimJob(id) {
  const taken = { job: null };
  await inTransaction(['queue'], 'readwrite', (stores) => {
    const request = stores.queue.get(id);
    request.onsuccess = () => {
      const job = request.result;
      if (job?.status !== JOB_QUEUED) return;
      taken.job = { ...job, status: JOB_DOWNLOADING, startedAt: Date.now() };
      stores.queue.put(taken.job);
    };
  });
  if (taken.job) claimedHere.add(id);
  return taken.job;
}

async function finishJob(job, changes) {
  const { startedAt, ...rest } = job;
  const finished = { ...rest, ...changes };
  if (finished.status !== JOB_ERROR) delete finished.error;
  try {
    await dbPut('queue', finished);
  } finally {
    claimedHere.delete(job.id);
  }
}

export async function processDownloadQueue() {
  await requeueAbandonedJobs();
  let jobs;
  try {
    jobs = await dbGetAllByIndex('queue', 'status', JOB_QUEUED);
  } catch (error) {
    console.error('Could not read the download queue:', error);
    return;
  }
  for (const queued of jobs) {
    let job;
    try {
      job = await claimJob(queued.id);
    } catch (error) {
      console.error('Could not start a download:', error);
      continue;
    }
    if (!job) continue;
    raiseDownloadsChange();
    try {
      await downloadSingleTrack(job);
      await finishJob(job, { status: JOB_COMPLETED, progress: 100 });
      flashToast(`Downloaded "${job.title}"`);
      await refreshDownloadedIds();
      loadOfflineSongs(); // the catalogue lists what it served
    } catch (error) {
      console.error('Download failed:', error);
      const message = downloadFailureMessage(error);
      try {
        await finishJob(job, { status: JOB_ERROR, error: message });
      } catch (saveError) {
        console.error('Could not record the failed download:', saveError);
      }
      flashToast(`Failed to download "${job.title}": ${message}`, 'error');
    }
    raiseDownloadsChange();
  }
}

// ---- one download ----

function blobToBase64(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(blob);
  });
}

// The file and its track record land together or not at all: a download that
// fails on the way leaves nothing behind, and can be queued again.
async function storeDownload(track, blob) {
  const plugin = getOfflinePlugin();
  if (plugin && typeof plugin.writeFile === 'function') {
    await plugin.writeFile({
      filename: track.filename,
      data: await blobToBase64(blob),
    });
    try {
      await dbPut('tracks', track);
    } catch (error) {
      await Promise.resolve(plugin.deleteFile?.({ filename: track.filename })).catch(() => {});
      throw error;
    }
    return;
  }
  await inTransaction(['files', 'tracks'], 'readwrite', (stores) => {
    stores.files.put({ filename: track.filename, data: blob });
    stores.tracks.put(track);
  });
}

// The body's bytes as they arrive, told as progress of job `id`; a reply that
// cannot be read as a stream is taken whole.
async function readWithProgress(reply, id, total) {
  const reader = reply.body?.getReader?.();
  if (!reader) return reply.blob();
  const chunks = [];
  let received = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push(value);
    received += value.byteLength;
    raiseDownloadProgress({ id, received, total });
  }
  return new Blob(chunks, { type: reply.headers.get('Content-Type') || '' });
}

export async function downloadSingleTrack(job) {
  let reply;
  try {
    reply = await accountFetch(
      '/offline/download-stream',
      jsonRequest('POST', downloadRequestBody(job, state.currentUser)),
    );
  } catch {
    throw new Error('Cannot reach the catalogue');
  }
  if (!reply.ok) {
    const body = await reply.text().catch(() => '');
    throw new Error(refusalMessage(body, reply.statusText));
  }
  const format = reply.headers.get('X-Format') || 'mp3';
  const announced = announcedSize(reply.headers.get('X-File-Size'));
  let blob;
  try {
    blob = await readWithProgress(
      reply,
      job.id,
      announced || announcedSize(reply.headers.get('Content-Length')),
    );
  } catch {
    throw new Error('Connection lost during download');
  }
  if (blob.size === 0 || (announced > 0 && blob.size !== announced))
    throw new Error(INCOMPLETE_MESSAGE);
  await storeDownload(downloadedTrack(job, { format, fileSize: announced || blob.size }), blob);
}

// ---- removing ----

export async function deleteOfflineTrack(videoId) {
  const id = String(videoId ?? '');
  const track = await dbGet('tracks', id);
  if (!track) return;
  const filename = track.filename || offlineFileName(id);
  const plugin = getOfflinePlugin();
  if (plugin && typeof plugin.deleteFile === 'function') {
    await Promise.resolve()
      .then(() => plugin.deleteFile({ filename }))
      .catch(() => {});
    await dbDelete('tracks', id);
  } else {
    await inTransaction(['files', 'tracks'], 'readwrite', (stores) => {
      stores.files.delete(filename);
      stores.tracks.delete(id);
    });
  }
  if (state.currentUser) {
    accountFetch(
      '/offline-songs/remove',
      jsonRequest('POST', { username: state.currentUser, videoId: id }),
      { askToLogIn: false },
    )
      .then(() => loadOfflineSongs())
      .catch(() => {});
  }
  raiseDownloadsChange();
  await refreshDownloadedIds();
  flashToast('Removed offline track');
}

export async function clearJobsWithStatus(status) {
  const jobs = await dbGetAllByIndex('queue', 'status', status);
  if (jobs.length > 0) {
    await inTransaction(['queue'], 'readwrite', (stores) => {
      for (const job of jobs) stores.queue.delete(job.id);
    });
  }
  raiseDownloadsChange();
}

export function clearCompletedDownloads() {
  return clearJobsWithStatus(JOB_COMPLETED);
}

export function clearErroredDownloads() {
  return clearJobsWithStatus(JOB_ERROR);
}

// A failed job goes again as a new job; the failed one leaves the list.
export async function retryDownload(job) {
  if (!state.currentUser) {
    flashToast('Please log in first'); // the failed job stays listed until it can go again
    return;
  }
  await dbDelete('queue', job.id);
  await startOfflineDownload({
    videoId: job.videoId,
    title: job.title,
    channel: job.artist,
    thumb: job.thumbnail,
  });
}

// ---- the server's list ----

export async function loadOfflineSongs() {
  const user = state.currentUser;
  if (!user) return;
  try {
    const reply = await accountFetch(withUserQuery('/offline-songs'), {}, { askToLogIn: false });
    const body = JSON.parse(await reply.text());
    if (!reply.ok) throw new Error(body?.error || `the catalogue answered ${reply.status}`);
    if (state.currentUser !== user) return; // another user signed in meanwhile
    state.offlineSongs = Array.isArray(body?.songs) ? body.songs : [];
  } catch (error) {
    console.error('Failed to load offline songs:', error);
  }
}

// ---- storage figures ----

const asBytes = (value) =>
  typeof value === 'number' && Number.isFinite(value) && value >= 0 ? value : 0;

async function pluginStorageInfo(plugin) {
  try {
    const info = await plugin.getStorageInfo();
    return { used: asBytes(info?.used), free: asBytes(info?.free) };
  } catch {
    return { used: 0, free: null };
  }
}

// The room the web view says is left, or null where it cannot tell: an engine
// without an estimate, or one that answers a quota of nothing or without limit.
async function estimatedFree() {
  try {
    const estimate = await globalThis.navigator?.storage?.estimate?.();
    const quota = estimate?.quota;
    if (typeof quota !== 'number' || !Number.isFinite(quota) || quota <= 0) return null;
    return Math.max(0, quota - asBytes(estimate.usage));
  } catch {
    return null;
  }
}

// What the stored copies take: the sum of the files in the offline database.
async function storedFilesSize() {
  try {
    return storedBytes(await dbGetAll('files'));
  } catch {
    return 0;
  }
}

async function storageFigures() {
  const plugin = getOfflinePlugin();
  if (plugin && typeof plugin.getStorageInfo === 'function') return pluginStorageInfo(plugin);
  const [used, free] = await Promise.all([storedFilesSize(), estimatedFree()]);
  return { used, free };
}

export async function getOfflineStorageUsed() {
  return (await storageFigures()).used;
}

// Bytes still free for downloads, or null when the engine gives no figure.
export async function getOfflineStorageFree() {
  return (await storageFigures()).free;
}

export function offlineStorageFigures() {
  return storageFigures();
}

// The signed-out page keeps nobody's offline-song list.
export function forgetOfflineSongs() {
  state.offlineSongs = [];
}
