import { describe, expect, it } from 'vitest';
import { ApiError } from '../service/errors';
import { describeError } from './describe-error';

const GENERIC = 'Что-то пошло не так. Попробуйте ещё раз.';

describe('describeError', () => {
  it.each([
    ['an ApiError', new ApiError('Код уже использован', 400), 'Код уже использован'],
    ['a plain Error', new TypeError('Failed to fetch'), 'Failed to fetch'],
    ['a host failure (bare text)', 'Access is denied.', GENERIC],
    ['nothing', undefined, GENERIC],
    ['null', null, GENERIC],
    ['a record with a message', { message: 'looks like an error' }, GENERIC],
  ])('%s', (_name, failure, text) => {
    expect(describeError(failure)).toBe(text);
  });
});
