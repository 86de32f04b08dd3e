// @vitest-environment happy-dom
import { enableAutoUnmount } from '@vue/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { CallSession, CallStatus, Participant, ReconnectReason } from '../../call';
import { FakeTrack } from '../../testing/call/fake-media';
import { button, hasButton, mountIn, rooms, session, settle, uiRig } from '../../testing/ui/uiRig';
import CallView from './CallView.vue';

enableAutoUnmount(afterEach);

/** A DOM media stream (a video element takes nothing else) holding fake tracks. */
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

function inCall(status: CallStatus, participants: Participant[], owner = true, reason: ReconnectReason | null = null) {
  const rig = uiRig();
  rig.state.restoring = false;
  rig.state.session = session(owner, 'саша');
  rig.state.roomList = rooms(2);
  rig.state.selectedRoom = rig.state.roomList[0] ?? null;
  // The view reads only the session's id (the own entry of the list).
  rig.state.callSession = { id: 'me' } as unknown as CallSession;
  rig.state.callStatus = status;
  rig.state.callStatusReason = reason;
  rig.state.participants = participants;
  return { rig, wrapper: mountIn(rig, CallView) };
}

const me = person('me', 'саша');

describe('the call view', () => {
  it.each([
    [
      'joining, nobody listed yet',
      'reconnecting',
      [],
      'connecting',
      0,
      false,
      false,
      'СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ',
      'Подключаемся…',
    ],
    [
      'reconnecting without a text',
      'reconnecting',
      [me],
      null,
      1,
      false,
      false,
      'СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ',
      'Восстанавливаем связь…',
    ],
    ['connected, the list still empty', 'connected', [], null, 1, false, true, 'ВЫ В КОМНАТЕ', 'Вы в комнате'],
    ['connected and alone', 'connected', [me], null, 1, false, true, 'ВЫ В КОМНАТЕ', 'Вы в комнате'],
    [
      'connected with a friend',
      'connected',
      [me, person('a', 'аня')],
      null,
      2,
      true,
      false,
      'ВЫ В КОМНАТЕ',
      'Вы в комнате',
    ],
    [
      'reconnecting with a friend',
      'reconnecting',
      [me, person('a', 'аня')],
      'offline',
      2,
      true,
      false,
      'СВЯЗЬ ВОССТАНАВЛИВАЕТСЯ',
      'Интернет пропал. Восстанавливаем связь…',
    ],
  ] as const)('%s', (_name, status, list, text, count, many, invite, heading, line) => {
    const { wrapper } = inCall(status, [...list], true, text);
    expect(wrapper.get('.counter').text()).toBe(String(count));
    expect(wrapper.get('.grid').classes('many')).toBe(many);
    expect(wrapper.find('.invite-tile').exists()).toBe(invite);
    expect(wrapper.get('.small-heading').text()).toBe(heading);
    expect(wrapper.get('.small-heading .dot').classes('amber')).toBe(status === 'reconnecting');
    expect(wrapper.get('.status').text()).toBe(line);
    expect(wrapper.get('.title').text()).toBe('Комната 0');
  });

  it('gives five remote cards the tones 0, 1, 2, 3, 0 in list order, after the self card', () => {
    const names = ['а', 'б', 'в', 'г', 'д'];
    const { wrapper } = inCall('connected', [me, ...names.map((name, i) => person(`p${i}`, name))]);
    const cards = wrapper.findAll('.participant-card');
    expect(cards[0]?.classes('self')).toBe(true);
    expect(cards.slice(1).map((card) => card.attributes('data-tone'))).toEqual(['0', '1', '2', '3', '0']);
    expect(cards.slice(1).map((card) => card.get('.label').text())).toEqual(names);
  });

  it.each([
    ['no stream yet', () => null, false],
    ['a stream without video', () => stream('audio'), false],
    ['a stream with video', () => stream('audio', 'video'), true],
  ])('a participant with %s: video %s, else the initial', async (_name, media, video) => {
    const { rig, wrapper } = inCall('connected', [me, person('a', 'аня', media())]);
    await settle();
    const card = wrapper.findAll('.participant-card')[1];
    expect(card?.find('video').exists()).toBe(video);
    expect(card?.find('.avatar').exists()).toBe(!video);
    if (!video) expect(card?.get('.avatar').text()).toBe('А');
    expect(rig.context.side.videoViews.has('a')).toBe(video);
  });

  it("keeps one view per participant and switches it when the participant's stream changes", async () => {
    const first = stream('audio', 'video');
    const { rig, wrapper } = inCall('connected', [me, person('a', 'аня', first)]);
    await settle();
    const view = rig.context.side.videoViews.get('a');
    expect(view?.srcObject).toBe(first);
    const second = stream('audio', 'video');
    rig.state.participants = [me, person('a', 'аня', second)];
    await settle();
    expect(rig.context.side.videoViews.get('a')).toBe(view);
    expect(view?.srcObject).toBe(second);
    rig.state.participants = [me];
    await settle();
    expect(rig.context.side.videoViews.has('a')).toBe(false);
    expect(wrapper.find('.invite-tile').exists()).toBe(true);
  });

  it.each([
    [true, true, false],
    [false, true, true],
    [true, false, true],
  ])('camera on %s, local stream %s: self video hidden %s', (camera, local, hidden) => {
    const { rig, wrapper } = inCall('connected', [me]);
    rig.state.cameraEnabled = camera;
    rig.state.localStream = local ? stream('audio', 'video') : null;
    return settle().then(() => {
      const video = wrapper.get('.self video');
      expect(video.classes('hidden')).toBe(hidden);
      expect((video.element as HTMLVideoElement).muted).toBe(true);
      expect(wrapper.get('.self .avatar').text()).toBe('С');
    });
  });

  it('the self view follows the local stream (a device switch) and a remote view plays its sound', async () => {
    const { rig, wrapper } = inCall('connected', [me, person('a', 'аня')]);
    const first = stream('audio', 'video');
    rig.state.localStream = first;
    await settle();
    const self = wrapper.get('.self video').element as HTMLVideoElement;
    expect(self.srcObject).toBe(first);
    const switched = stream('audio', 'video');
    rig.state.localStream = switched;
    await settle();
    expect(wrapper.get('.self video').element).toBe(self);
    expect(self.srcObject).toBe(switched);
    const remote = wrapper.findAll('.participant-card')[1]?.get('video').element as HTMLVideoElement;
    expect(remote.muted).toBe(false);
  });

  it.each([
    [true, false],
    [false, false],
  ])('owner %s: the invite tile offers "Создать приглашение"', (owner) => {
    const { wrapper } = inCall('connected', [me], owner);
    expect(hasButton(wrapper, 'Создать приглашение')).toBe(owner);
  });
});

describe('the call controls', () => {
  it.each([
    [
      'everything on',
      { mic: true, camera: true, sharing: false },
      [
        ['Микрофон', 'Выключить микрофон', 'plain'],
        ['Камера', 'Выключить камеру', 'plain'],
        ['Показать экран', 'Показать экран', 'plain'],
        ['Устройства', 'Выбрать устройства', 'plain'],
      ],
    ],
    [
      'microphone and camera off, sharing',
      { mic: false, camera: false, sharing: true },
      [
        ['Выключен', 'Включить микрофон', 'off'],
        ['Камера', 'Включить камеру', 'off'],
        ['Остановить показ', 'Остановить показ экрана', 'sharing'],
        ['Устройства', 'Выбрать устройства', 'plain'],
      ],
    ],
  ])('%s', async (_name, { mic, camera, sharing }, faces) => {
    const { rig, wrapper } = inCall('reconnecting', [me]);
    rig.state.micEnabled = mic;
    rig.state.cameraEnabled = camera;
    rig.state.screenStream = sharing ? stream('video') : null;
    await settle();
    const tiles = wrapper.findAll('.control-tile');
    expect(tiles.map((tile) => [tile.text(), tile.attributes('title'), tile.classes()[1]])).toEqual(faces);
    // Nothing is disabled in a call, not even while joining or reconnecting.
    expect(wrapper.findAll('button').every((b) => b.attributes('disabled') === undefined)).toBe(true);
  });

  it('the microphone tile switches the microphone; "Устройства" opens the dialog; "Выйти" ends the call', async () => {
    const { rig, wrapper } = inCall('connected', [me]);
    rig.state.callSession = null; // nothing to leave on the engine's side
    await button(wrapper, 'Выключить микрофон').trigger('click');
    expect(rig.state.micEnabled).toBe(false);
    await button(wrapper, 'Выбрать устройства').trigger('click');
    expect(rig.state.devicesDialogOpen).toBe(true);
    await button(wrapper, 'Выйти').trigger('click');
    await settle();
    expect(rig.state.callStatus).toBe('ended');
    expect(rig.state.participants).toEqual([]);
  });
});
