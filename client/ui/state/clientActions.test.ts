// The actions as the screens call them: what a call, a device and a refused sign-in show.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonReply, textReply } from '../../testing/service/fakeFetch';
import { joinFirstRoom, rooms, session, uiRig } from '../../testing/ui/uiRig';
import { CALL_TEXTS, NOTICE_TEXTS, SESSION_REFUSED_TEXT } from '../texts';

afterEach(() => vi.useRealTimers());

const notFound = () => Object.assign(new Error('Requested device not found'), { name: 'NotFoundError' });

function signedIn() {
  const rig = uiRig();
  rig.state.session = session(false, 'Саша');
  rig.state.roomList = rooms(2);
  rig.net.reply(jsonReply(200, { group: 'g', username: 'Саша', websocketUrl: 'wss://x/ws', iceServers: [] }));
  return rig;
}

const joined = joinFirstRoom;

describe('a call from the screens', () => {
  it('a join without a camera goes on and names the camera in a short notice', async () => {
    const rig = signedIn();
    const plain = rig.mediaDevices.getUserMedia.getMockImplementation();
    rig.mediaDevices.getUserMedia.mockImplementation(async (constraints) => {
      if (constraints.video) throw notFound();
      return plain!(constraints);
    });
    expect(rig.state.selectedRoom).toBeNull();
    await joined(rig);
    expect(rig.state.callStatus).toBe('connected');
    // The call's room is the one shown.
    expect(rig.state.selectedRoom?.id).toBe(rig.state.roomList[0]?.id);
    expect([rig.state.micEnabled, rig.state.cameraEnabled]).toEqual([true, false]);
    expect(rig.state.noticeText).toBe('Камера не найдена.');
    expect(rig.state.errorText).toBe('');
    expect(rig.state.busy).toBe(false);
    // Switching the camera on while there is still none says why, in the banner.
    await rig.context.actions.toggleCamera();
    expect(rig.state.errorText).toBe('Камера не найдена.');
  });

  it("a kick ends the call with its reason; the server's warning is a short notice", async () => {
    const rig = signedIn();
    const conn = await joined(rig);
    conn?.userMessage('warning', 'slow down');
    expect(rig.state.noticeText).toBe(NOTICE_TEXTS.warning);
    conn?.userMessage('kicked', 'хватит');
    await vi.waitFor(() => expect(rig.state.errorText).toBe(CALL_TEXTS.kicked));
    expect([rig.state.callStatus, rig.state.localStream]).toEqual(['ended', null]);
  });

  it('a refused renewal of the sign-in ends the call and returns to the sign-in screen, saying why', async () => {
    const rig = signedIn();
    rig.context.api.setTokens({ accessToken: 'a', refreshToken: 'r', user: { name: 'Саша', owner: false } });
    await joined(rig);
    rig.net.reply(textReply(401, ''), jsonReply(401, { error: 'revoked' }));
    await rig.context.api.rooms().catch(() => undefined);
    await vi.waitFor(() => expect(rig.state.session).toBeNull());
    expect(rig.state.errorText).toBe(SESSION_REFUSED_TEXT);
    expect(rig.state.callStatus).toBe('ended');
  });

  it('a refresh the service could not answer keeps the user signed in', async () => {
    const rig = signedIn();
    rig.context.api.setTokens({ accessToken: 'a', refreshToken: 'r', user: { name: 'Саша', owner: false } });
    rig.net.reply(textReply(401, ''), textReply(502, '<html>Bad Gateway</html>'));
    await rig.context.api.rooms().catch(() => undefined);
    expect(rig.state.session).not.toBeNull();
    expect(rig.context.api.heldRefreshToken).toBe('r');
  });
});
