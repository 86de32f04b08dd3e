// Audio-thread entry of the system sound player. It is bundled as its own file and loaded
// with audioWorklet.addModule() from the app's own origin: the page's content policy
// (script-src 'self') refuses data: and blob: worklet modules in this Chromium.
import { SYSTEM_AUDIO_PROCESSOR, SystemAudioQueue } from './processor-core';

// The worklet global scope is not part of the DOM typings; these are the pieces used.
declare abstract class AudioWorkletProcessor {
  readonly port: MessagePort;
  constructor();
}
declare function registerProcessor(
  name: string,
  processor: new () => AudioWorkletProcessor & {
    process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean;
  },
): void;

class TamsellSystemAudio extends AudioWorkletProcessor {
  private readonly queue = new SystemAudioQueue();

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent) => this.queue.accept(event.data);
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    this.queue.render(outputs);
    // The processor never ends by itself; the player disconnects it on stop.
    return true;
  }
}

registerProcessor(SYSTEM_AUDIO_PROCESSOR, TamsellSystemAudio);
