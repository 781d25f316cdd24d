import { describe, expect, it } from 'vitest'
import { cutNickname, isValidNickname, refreshNickname, saveNickname, type NicknameDeps } from './nickname'

const account = { scope: 'user-1', userId: 'user-1', signedIn: true }

// A server profile in memory; `reply` may stand in for its answer.
function fake(server: Record<string, unknown>, reply?: (body: Record<string, unknown>) => Record<string, unknown>) {
  const stored = new Map<string, string>()
  const posts: Record<string, unknown>[] = []
  const deps: NicknameDeps = {
    storage: { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => void stored.set(key, value) },
    request: async (_path, options = {}) => {
      if (options.method !== 'POST') return { ...server }
      const body = JSON.parse(options.body ?? '{}') as Record<string, unknown>
      posts.push(body)
      if (reply) return reply(body)
      server.nickname = body.nickname
      return { ...server }
    },
  }
  return { deps, stored, posts }
}

describe('nickname rules', () => {
  it('takes 1 to 10 characters without control characters', () => {
    const cases: [string, boolean][] = [
      ['小明', true],
      ['一二三四五六七八九十', true],
      ['一二三四五六七八九十一', false],
      ['😀😀😀😀😀😀😀😀😀😀', true],
      ['', false],
      ['两行\n名字', false],
    ]
    for (const [text, valid] of cases) expect(isValidNickname(text), text).toBe(valid)
    expect(cutNickname('一二三四五六七八九十一')).toBe('一二三四五六七八九十')
    expect(cutNickname('😀'.repeat(11))).toBe('😀'.repeat(10))
  })
})

describe('saving and reading the nickname', () => {
  it('saves a trimmed name and refuses what it must', async () => {
    const { deps, stored, posts } = fake({ userId: 'user-1', nickname: '' })
    expect(await saveNickname('  小明 ', account, deps)).toBe('小明')
    expect(posts).toEqual([{ nickname: '小明', expectedUserId: 'user-1' }])
    expect(stored.get('quorvelle-nickname:user-1')).toBe('小明')

    const refusals: [string, typeof account, NicknameDeps, string][] = [
      ['a line break', account, deps, '昵称需为 1–10 个字符，不能包含换行'],
      ['signed out', { ...account, signedIn: false }, deps, '请登录后修改昵称'],
      ['another user answers', account, fake({}, () => ({ userId: 'user-2', nickname: '小红' })).deps, '昵称保存失败，请重试'],
      ['another name comes back', account, fake({}, () => ({ userId: 'user-1', nickname: '别的' })).deps, '昵称保存失败，请重试'],
    ]
    for (const [name, who, with_, text] of refusals) {
      await expect(saveNickname(name === 'a line break' ? '两行\n名字' : '小红', who, with_), name).rejects.toThrow(text)
    }
    expect(stored.get('quorvelle-nickname:user-1')).toBe('小明')
  })

  it('reads the server name, writes the cached one back to an empty server and ignores another account', async () => {
    const fromServer = fake({ userId: 'user-1', nickname: '阿花' })
    expect(await refreshNickname(account, fromServer.deps)).toBe('阿花')
    expect(fromServer.stored.get('quorvelle-nickname:user-1')).toBe('阿花')

    const empty = fake({ userId: 'user-1', nickname: '' })
    empty.stored.set('quorvelle-nickname:user-1', '旧名字')
    expect(await refreshNickname(account, empty.deps)).toBe('旧名字')
    expect(empty.posts).toEqual([{ nickname: '旧名字', expectedUserId: 'user-1' }])

    const other = fake({ userId: 'user-2', nickname: '别人' })
    other.stored.set('quorvelle-nickname:user-1', '我的')
    expect(await refreshNickname(account, other.deps)).toBe('我的')
    expect(other.stored.get('quorvelle-nickname:user-1')).toBe('我的')
  })
})
