// The one way the game lets callbacks and Lua globals reach game objects: weakly. A timer, a
// tween setter or a Lua global bound here does nothing once its object is gone (a Lua global then
// answers nil), and never keeps the object alive: an entity whose own timer or child tween
// refers back to it would otherwise never be released.
//
//   addMessage(weakBind(pot, &KPot::sendEvent, kEventWater), 800, 1, "water");
//   new KInterpolator<float>(300, 0, curve, weakBind(sprite, &KGameSprite::setAlpha), nullptr);
//   bindWeakGlobal(L, "saveGameData", stage, &KStage::saveGameData);
//
// Main thread only (Lua states are).
#pragma once

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include <lua.hpp>

#include "core/base/str.h"
#include "core/script/LuaObjectWrapper.h"

// A callable that calls member on the object with the bound arguments first and the call's own
// arguments after them, while the object lives; afterwards it does nothing. Results are dropped.
template <class Obj, class Member, class... Bound>
auto weakBind(const std::shared_ptr<Obj>& object, Member member, Bound... bound) {
    return [weak = std::weak_ptr<Obj>(object), member, bound...](auto&&... rest) {
        if (const std::shared_ptr<Obj> locked = weak.lock()) {
            (void)std::invoke(member, locked.get(), bound...,
                              std::forward<decltype(rest)>(rest)...);
        }
    };
}

// A callable that runs function(object, arguments...) while the object lives.
template <class Obj, class Function>
auto weakCall(const std::shared_ptr<Obj>& object, Function function) {
    return [weak = std::weak_ptr<Obj>(object), function](auto&&... rest) {
        if (const std::shared_ptr<Obj> locked = weak.lock()) {
            (void)function(*locked, std::forward<decltype(rest)>(rest)...);
        }
    };
}

namespace weak_bind_detail {

template <class T>
T readArg(lua_State* state, int index) {
    if constexpr (std::is_same_v<T, bool>) {
        return VR50::LuaToBool(nullptr, state, index);
    } else if constexpr (std::is_same_v<T, VR50::str>) {
        return VR50::LuaToStr(nullptr, state, index);
    } else if constexpr (std::is_floating_point_v<T>) {
        return T(lua_tonumber(state, index));
    } else if constexpr (std::is_same_v<T, char>) {
        // Keys arrive as one-character strings or as character codes.
        if (lua_type(state, index) == LUA_TSTRING) {
            const char* text = lua_tostring(state, index);
            return text ? text[0] : '\0';
        }
        return char(VR50::LuaToInt(nullptr, state, index));
    } else {
        static_assert(std::is_integral_v<T>, "bindWeakGlobal: unsupported argument type");
        return T(VR50::LuaToInt(nullptr, state, index));
    }
}

template <class T>
void pushResult(lua_State* state, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        VR50::PushBool(state, value);
    } else if constexpr (std::is_same_v<T, VR50::str>) {
        VR50::PushStr(state, value);
    } else if constexpr (std::is_floating_point_v<T> || std::is_unsigned_v<T>) {
        lua_pushnumber(state, lua_Number(value));
    } else {
        static_assert(std::is_integral_v<T>, "bindWeakGlobal: unsupported result type");
        VR50::PushInt(state, int(value));
    }
}

template <class Obj, class Member>
struct Binding {
    std::weak_ptr<Obj> object;
    Member member;
};

template <class Obj, class Member>
int collect(lua_State* state) {
    static_cast<Binding<Obj, Member>*>(lua_touserdata(state, 1))->~Binding();
    return 0;
}

template <class R, class Args, class Obj, class Member, size_t... I>
int invoke(lua_State* state, Obj& object, Member member, std::index_sequence<I...>) {
    // Braced initialisation reads the arguments left to right.
    Args args{readArg<std::tuple_element_t<I, Args>>(state, int(I) + 1)...};
    if constexpr (std::is_void_v<R>) {
        (object.*member)(std::get<I>(std::move(args))...);
        return 0;
    } else {
        pushResult(state, (object.*member)(std::get<I>(std::move(args))...));
        return 1;
    }
}

template <class Obj, class Member, class R, class... P>
int call(lua_State* state) {
    auto* binding = static_cast<Binding<Obj, Member>*>(lua_touserdata(state, lua_upvalueindex(1)));
    const std::shared_ptr<Obj> object = binding->object.lock();
    if (!object) {
        lua_pushnil(state);
        return 1;
    }
    // No C++ exception may cross into Lua; the error is raised after the catch block, since
    // luaL_error does not return.
    char message[256] = "";
    try {
        if constexpr (std::is_same_v<std::tuple<P...>, std::tuple<lua_State*>>) {
            return ((*object).*(binding->member))(state);
        } else {
            return invoke<R, std::tuple<std::decay_t<P>...>>(state, *object, binding->member,
                                                             std::index_sequence_for<P...>());
        }
    } catch (const std::exception& e) {
        std::snprintf(message, sizeof(message), "%s", e.what());
    }
    return luaL_error(state, "%s", message);
}

template <class Obj, class Member, class R, class... P>
void bind(lua_State* state, const char* name, const std::shared_ptr<Obj>& object, Member member) {
    using B = Binding<Obj, Member>;
    new (lua_newuserdata(state, sizeof(B))) B{object, member};
    lua_newtable(state);
    lua_pushcfunction(state, (&collect<Obj, Member>));
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    lua_pushcclosure(state, (&call<Obj, Member, R, P...>), 1);
    lua_setglobal(state, name);
}

}  // namespace weak_bind_detail

// Sets the Lua global `name` to a function that calls member on the object with the Lua
// arguments (ints, bools, floats, chars and texts are converted; a member taking lua_State*
// handles the stack itself) and returns its result. Once the object is gone the function does
// nothing and answers nil. The global holds only a weak reference.
template <class Obj, class C, class R, class... P>
void bindWeakGlobal(lua_State* state, const char* name, const std::shared_ptr<Obj>& object,
                    R (C::*member)(P...)) {
    static_assert(std::is_base_of_v<C, Obj>, "bindWeakGlobal: member of another class");
    weak_bind_detail::bind<Obj, R (C::*)(P...), R, P...>(state, name, object, member);
}

template <class Obj, class C, class R, class... P>
void bindWeakGlobal(lua_State* state, const char* name, const std::shared_ptr<Obj>& object,
                    R (C::*member)(P...) const) {
    static_assert(std::is_base_of_v<C, Obj>, "bindWeakGlobal: member of another class");
    weak_bind_detail::bind<Obj, R (C::*)(P...) const, R, P...>(state, name, object, member);
}
