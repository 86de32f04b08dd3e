// @vitest-environment happy-dom
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  LEVEL_INTERVAL_MS,
  LINK_INTERVAL_MS,
  VOLUME_STORAGE_KEY,
  type CallSession,
  type Participant,
} from '../../call';
import type { FakeAudioContext, FakeGain } from '../../testing/call/fake-audio';
import { FakeTrack } from '../../testing/call/fake-media';
import { mountIn, rooms, session, settle, uiRig, type UiRigOptions } from '../../testing/ui/uiRig';
import CallView from './CallView.vue';

enableAutoUnmount(afterEach);

function stream(...kinds: ('audio' | 'video')[]): MediaStream {
  const tracks = kinds.map((kind) => new FakeTrack(kind)) as unknown as MediaStreamTrack[];
  return Object.assign(new MediaStream(), {
    getTracks: () => tracks,
    getAudioTracks: () => tracks.filter((track) => track.kind === 'audio'),
    getVideoTracks: () => tracks.filter((track) => track.kind === 'video'),
  });
}
const person = (id: string, name: string, media: MediaStream | null = stream('audio', 'video')): Participant => ({
  id,
  name,
  stream: media,
  label: 'camera',
  camera: media,
  screen: null,
  cameraOff: false,
  micOff: false,
});

function inCall(participants: Participant[], options: UiRigOptions = { audio: true }) {
  const rig = uiRig(options);
  rig.state.restoring = false;
  rig.state.session = session(true, 'саша');
  rig.state.roomList = rooms(2);
  rig.state.selectedRoom = rig.state.roomList[0] ?? null;
  rig.state.callSession = { id: 'me' } as unknown as CallSession;
  rig.state.callStatus = 'connected';
  rig.state.participants = participants;
  return { rig, wrapper: mountIn(rig, CallView) };
}

const me = person('me', 'саша');
const waitForLevels = () => new Promise((resolve) => setTimeout(resolve, LEVEL_INTERVAL_MS * 4));

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem = (key: string) => this.items.get(key) ?? null;
  setItem = (key: string, value: string) => void this.items.set(key, value);
}

describe('per-person volume', () => {
  it('without Web Audio the video view plays the sound itself and no volume control shows', async () => {
    const { wrapper } = inCall([me, person('a', 'аня')], {});
    await settle();
    const card = wrapper.findAll('.participant-card')[1];
    expect((card?.get('video').element as HTMLVideoElement).muted).toBe(false);
    expect(card?.find('.volume-button').exists()).toBe(false);
  });

  it('without Web Audio someone sharing a screen is heard from the view of their camera stream', async () => {
    const camera = stream('audio', 'video');
    const screen = stream('audio', 'video');
    const { rig, wrapper } = inCall([me, { ...person('a', 'аня', camera), stream: screen, screen }], {});
    await settle();
    const voice = rig.context.side.videoViews.get('a');
    expect(voice?.srcObject).toBe(camera);
    expect(voice?.muted).toBe(false);
    const shown = wrapper.get('.screen-card video').element as HTMLVideoElement;
    expect(shown.srcObject).toBe(screen);
    expect(shown.muted).toBe(false);
  });

  it('the views that play sound follow the chosen output; a refused output leaves the sound where it was', async () => {
    const sinks: string[] = [];
    const setSinkId = vi.spyOn(HTMLMediaElement.prototype, 'setSinkId').mockImplementation(async function (
      this: HTMLMediaElement,
      id: string,
    ) {
      if (id === 'gone') throw new DOMException('not found', 'NotFoundError');
      sinks.push(`${this.className.split(' ')[0]}:${id}`);
    });
    try {
      const screen = stream('audio', 'video');
      const { rig } = inCall([me, { ...person('a', 'аня'), screen, stream: screen }], {});
      await settle();
      expect(sinks.splice(0).sort()).toEqual(['screen:', 'video:']);
      rig.state.outputDeviceId = 'h1';
      await settle();
      expect(sinks.splice(0).sort()).toEqual(['screen:h1', 'video:h1']);
      rig.state.outputDeviceId = 'gone';
      await settle();
      expect(sinks).toEqual([]);
      expect(setSinkId).toHaveBeenCalledWith('gone');
    } finally {
      setSinkId.mockRestore();
    }
  });

  it('with the graph the view is muted and each person plays through their own gain', async () => {
    const { rig, wrapper } = inCall([
      me,
      person('a', 'аня'),
      person('b', 'боря'),
      person('c', 'вера', stream('audio')),
    ]);
    await settle();
    const cards = wrapper.findAll('.participant-card');
    expect((cards[1]?.get('video').element as HTMLVideoElement).muted).toBe(true);
    // One context for the call; someone without a camera is heard and has a volume too.
    expect(rig.audioContexts).toHaveLength(1);
    expect(rig.audioContexts[0]?.gains).toHaveLength(3);
    expect(cards[3]?.find('.volume-button').exists()).toBe(true);
  });

  /** The streams the graph plays now, each with its gain. */
  function played(context: FakeAudioContext | undefined): Map<object, number> {
    const gains = new Set<unknown>(context?.gains ?? []);
    const out = new Map<object, number>();
    for (const source of context?.sources ?? []) {
      const gain = source.targets.find((target) => gains.has(target)) as FakeGain | undefined;
      if (gain) out.set(source.stream, gain.gain.value);
    }
    return out;
  }

  it('someone sharing a screen is heard from their camera stream, the screen sound beside it at its own volume', async () => {
    const camera = stream('audio', 'video');
    const screen = stream('audio', 'video');
    const storage = new MemoryStorage() as unknown as Storage;
    storage.setItem(VOLUME_STORAGE_KEY, JSON.stringify({ аня: 50 }));
    const sharing = { ...person('a', 'аня', camera), stream: screen, screen };
    const { rig, wrapper } = inCall([me, sharing], { audio: true, storage });
    rig.levels.set(camera, 0.2);
    await settle();
    expect(played(rig.audioContexts[0])).toEqual(
      new Map([
        [camera, 0.5],
        [screen, 1],
      ]),
    );
    // Her voice rings her card; the screen's volume is kept apart from hers.
    await waitForLevels();
    expect(wrapper.findAll('.participant-card')[1]?.classes('speaking')).toBe(true);
    const screenCard = wrapper.get('.screen-card');
    await screenCard.get('.volume-button').trigger('click');
    await screenCard.get('input[type="range"]').setValue('0');
    await settle();
    expect(played(rig.audioContexts[0])).toEqual(
      new Map([
        [camera, 0.5],
        [screen, 0],
      ]),
    );
    expect(JSON.parse(storage.getItem(VOLUME_STORAGE_KEY) ?? '')).toEqual({ аня: 50, 'аня (экран)': 0 });
    // The share ends: its sound goes, her voice stays.
    rig.state.participants = [me, person('a', 'аня', camera)];
    await settle();
    expect(played(rig.audioContexts[0])).toEqual(new Map([[camera, 0.5]]));
  });

  it('while the page holds the graph back the view plays the sound itself', async () => {
    const { rig, wrapper } = inCall([me, person('a', 'аня')]);
    await settle();
    const video = () => wrapper.findAll('.participant-card')[1]?.get('video').element as HTMLVideoElement;
    rig.audioContexts[0]?.setState('suspended');
    await settle();
    expect(video().muted).toBe(false);
    expect(wrapper.find('.volume-button').exists()).toBe(false);
    rig.audioContexts[0]?.setState('running');
    await settle();
    expect(video().muted).toBe(true);
  });

  it('the slider sets the gain, 0 % shows the muted symbol, and the value is kept by name', async () => {
    const storage = new MemoryStorage() as unknown as Storage;
    const { rig, wrapper } = inCall([me, person('a', 'аня'), person('b', 'боря')], { audio: true, storage });
    await settle();
    const card = wrapper.findAll('.participant-card')[1];
    expect(card?.get('.volume-button').attributes('title')).toBe('Громкость: 100 %');
    await card?.get('.volume-button').trigger('click');
    const slider = card?.get('input[type="range"]');
    await slider?.setValue('0');
    await settle();
    const [gainA, gainB] = rig.audioContexts[0]?.gains ?? [];
    expect([gainA?.gain.value, gainB?.gain.value]).toEqual([0, 1]);
    expect(card?.find('.label [aria-label="Звук выключен"]').exists()).toBe(true);
    expect(wrapper.findAll('.participant-card')[2]?.find('.label [aria-label="Звук выключен"]').exists()).toBe(false);
    await slider?.setValue('150');
    await settle();
    expect(gainA?.gain.value).toBe(1.5);
    expect(JSON.parse(storage.getItem(VOLUME_STORAGE_KEY) ?? '')).toEqual({ аня: 150 });
    expect(card?.get('.percent').text()).toBe('150 %');
  });

  it('a remembered volume applies when the person is next seen', async () => {
    const storage = new MemoryStorage() as unknown as Storage;
    storage.setItem(VOLUME_STORAGE_KEY, JSON.stringify({ аня: 40 }));
    const { rig } = inCall([me, person('x7', 'аня')], { audio: true, storage });
    await settle();
    expect(rig.audioContexts[0]?.gains[0]?.gain.value).toBe(0.4);
  });

  it('leaving the call view closes the graph', async () => {
    const { rig, wrapper } = inCall([me, person('a', 'аня')]);
    await settle();
    wrapper.unmount();
    expect(rig.audioContexts[0]?.close).toHaveBeenCalledTimes(1);
  });
});

describe('who is speaking', () => {
  it('rings only the card of the loud person, and the ring goes when they fall quiet', async () => {
    const loud = stream('audio', 'video');
    const { rig, wrapper } = inCall([me, person('a', 'аня', loud), person('b', 'боря')]);
    rig.levels.set(loud, 0.2);
    await settle();
    await waitForLevels();
    const speaking = () => wrapper.findAll('.participant-card').map((card) => card.classes('speaking'));
    expect(speaking()).toEqual([false, true, false]);
    rig.levels.set(loud, 0);
    // The ring holds through short pauses; after about a second of quiet it has gone.
    await waitForLevels();
    expect(speaking()).toEqual([false, true, false]);
    await new Promise((resolve) => setTimeout(resolve, LEVEL_INTERVAL_MS * 8));
    expect(speaking()).toEqual([false, false, false]);
  });

  it('gives no ring to someone who says their microphone is off', async () => {
    const loud = stream('audio', 'video');
    const { rig, wrapper } = inCall([me, { ...person('a', 'аня', loud), micOff: true }]);
    rig.levels.set(loud, 0.2);
    await settle();
    await waitForLevels();
    expect(wrapper.findAll('.participant-card')[1]?.classes('speaking')).toBe(false);
    rig.state.participants = [me, person('a', 'аня', loud)];
    await settle();
    expect(wrapper.findAll('.participant-card')[1]?.classes('speaking')).toBe(true);
  });

  it('rings the own card from the microphone, and not while it is off', async () => {
    const mic = stream('audio', 'video');
    const { rig, wrapper } = inCall([me]);
    rig.levels.set(mic, 0.2);
    rig.state.localStream = mic;
    await settle();
    await waitForLevels();
    expect(wrapper.get('.self').classes('speaking')).toBe(true);
    // The own voice is measured, never played back.
    expect(rig.audioContexts[0]?.gains).toHaveLength(0);
    rig.state.micEnabled = false;
    await settle();
    expect(wrapper.get('.self').classes('speaking')).toBe(false);
    expect(rig.audioContexts[0]?.sources.at(-1)?.disconnect).toHaveBeenCalled();
  });
});

describe('link quality', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  const pc = (rtt: number) => ({
    getStats: async () => ({
      forEach: (callback: (entry: unknown) => void) =>
        callback({ id: 'cp', type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: rtt }),
    }),
  });

  it('badges each remote card and the self card from their own connections, with the figures in the tooltip', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    const { rig, wrapper } = inCall([me, person('a', 'аня'), person('b', 'боря')]);
    rig.state.callSession = {
      id: 'me',
      statsSources: () => ({ own: [pc(0.04)], remote: new Map([['a', [pc(0.6)]]]) }),
    } as unknown as CallSession;
    await settle();
    expect(wrapper.find('.link-badge').exists()).toBe(false);
    await vi.advanceTimersByTimeAsync(LINK_INTERVAL_MS);
    await settle();
    const cards = wrapper.findAll('.participant-card');
    expect(
      cards.map((card) => {
        const badge = card.find('.link-badge');
        return badge.exists() ? badge.attributes('aria-label') : null;
      }),
    ).toEqual(['Хорошая связь', 'Плохая связь', null]);
    expect(cards[1]?.get('.link-badge').attributes('title')).toContain('Задержка: 600 мс');
    // A call session that ends takes the badges with it.
    rig.state.callSession = null;
    await settle();
    expect(wrapper.find('.link-badge').exists()).toBe(false);
  });
});

describe('join chime', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('chimes when someone else comes in or goes after the room settled, not for the room found on joining', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(0);
    const { rig } = inCall([me, person('a', 'аня')]);
    await settle();
    const notes = () => rig.audioContexts[0]?.oscillators.map((oscillator) => oscillator.frequency.value);
    rig.state.participants = [me, person('a', 'аня'), person('b', 'боря')];
    await settle();
    expect(notes()).toEqual([]);
    vi.setSystemTime(5000);
    rig.state.participants = [me, person('a', 'аня'), person('b', 'боря'), person('c', 'вера')];
    await settle();
    expect(notes()).toEqual([660, 880]);
    rig.state.participants = [me, person('a', 'аня'), person('b', 'боря')];
    await settle();
    expect(notes()).toEqual([660, 880, 660, 440]);
    // The own entry coming and going (a reconnection) is no one else's arrival.
    rig.state.participants = [person('a', 'аня'), person('b', 'боря')];
    await settle();
    expect(notes()).toHaveLength(4);
  });
});
