// Put before the product's page by the browser tools (Playwright's addInitScript): the one
// fake host bridge as window.tamsellHost, feeding system sound while it "captures".
import { FakeHostBridge } from '../../../client/testing/host/fakeHostBridge';

window.tamsellHost = new FakeHostBridge({ feedFrames: true });
