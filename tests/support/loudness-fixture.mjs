// A catalogue whose tracks carry loudness measurements (one loud, one without, one quiet), playing the
// demo library's encoded audio, and a probe of the page's gain node, shared by the Chromium and the
// real-window tests of loudness levelling.
import fs from 'node:fs';
import path from 'node:path';
import { startCatalogue, startCatalogueWithLibrary } from './catalogue.mjs';

export const loudnessLibrary = {
  artists: [{ key: 'lev', name: 'Level Band' }],
  releases: [
    {
      title: 'Levels',
      artists: ['lev'],
      kind: 'album',
      tracks: [
        {
          title: 'Gain Loud',
          artists: ['lev'],
          durationMs: 12000,
          popularity: 90,
          media: 't001',
          gainDb: -9.5,
          peak: 0.99,
        },
        { title: 'Gain Plain', artists: ['lev'], durationMs: 12000, popularity: 80, media: 't002' },
        // +6 dB, and its peak (0.25) leaves room for up to x4.
        {
          title: 'Gain Quiet',
          artists: ['lev'],
          durationMs: 12000,
          popularity: 70,
          media: 't003',
          gainDb: 6,
          peak: 0.25,
        },
      ],
    },
  ],
};

// Serves `loudnessLibrary`; stop() ends it and removes its data.
export async function startLoudnessCatalogue() {
  // The demo library's encoded audio serves as these tracks' media (under the same folder names, which
  // its manifests name).
  const demo = await startCatalogue();
  await demo.process.stop();
  const catalogue = await startCatalogueWithLibrary(loudnessLibrary);
  for (const folder of ['t001', 't002', 't003']) {
    fs.cpSync(
      path.join(demo.dataDir, 'media', folder),
      path.join(catalogue.dataDir, 'media', folder),
      { recursive: true },
    );
  }
  return {
    ...catalogue,
    async stop() {
      await catalogue.process.stop();
      fs.rmSync(path.dirname(catalogue.dataDir), { recursive: true, force: true });
    },
  };
}

// Runs in the page: the level (RMS over 2048 samples) just before and just after the page's gain node,
// as the median ratio of a few looks while sound flows, with the node's gain and the element's volume.
export async function levelsAroundGain() {
  const { gainStage } = await import('/scripts/player/loudness.js');
  const stage = gainStage();
  if (!stage) return { ratio: null, gain: null, volume: document.getElementById('audio').volume };
  const { context, source, gain } = stage;
  const tap = (node) => {
    const analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    node.connect(analyser);
    return analyser;
  };
  const input = tap(source);
  const output = tap(gain);
  const rms = (analyser) => {
    const samples = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(samples);
    return Math.sqrt(samples.reduce((sum, v) => sum + v * v, 0) / samples.length);
  };
  const ratios = [];
  for (let look = 0; look < 8; look += 1) {
    await new Promise((resolve) => setTimeout(resolve, 120));
    const [inLevel, outLevel] = [rms(input), rms(output)];
    if (inLevel > 0.01) ratios.push(outLevel / inLevel);
  }
  source.disconnect(input);
  gain.disconnect(output);
  ratios.sort((a, b) => a - b);
  return {
    ratio: ratios[Math.floor(ratios.length / 2)] ?? null,
    gain: gain.gain.value,
    volume: document.getElementById('audio').volume,
  };
}
