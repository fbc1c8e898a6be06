-- One step of a DAW round trip, run by Ardour's Lua session tool (ardour7-lua):
--
--   session.lua ACTION DIR NAME TYPE PLUGIN RATE [ARG...]
--
-- ACTION  create: a new session with one stereo track holding the plug-in, ARGs set, saved
--         set:    open the session, set the ARGs, save
--         read:   open the session and print every parameter of the plug-in
--         automate: open the session, write the ARGs as automation lanes in Play mode, save
--         presets: open the session, print every preset Ardour offers for the plug-in, then load
--                 each LOAD=LABEL preset in turn and save a snapshot after each
-- TYPE    Ardour's plug-in type (VST3, LV2, ...); PLUGIN its name or URI as Ardour lists it;
--         RATE the session's sample rate.
-- ARG     LABEL=VALUE (set, create) or LABEL=T:V,T:V,... (automate: seconds, value), LABEL being
--         the parameter's label as the host shows it and VALUE the host's normalised 0..1 value;
--         PRESET=LABEL (set, create) loads the plug-in's preset of that label instead (an LV2
--         plug-in whose parameters are properties, which no control port reaches);
--         SNAPSHOT=NAME (read) then saves the session as snapshot NAME too, so that the state the
--         reopened plug-in holds can be read from disk; LOAD=LABEL (presets) loads that preset as
--         the preset menu does, and saves snapshot preset-N (N counting the LOADs from 1).
--
-- Results go to stdout as tab-separated lines starting with "daw:", which the harness picks out
-- of Ardour's own chatter. Any failure raises a Lua error, and ardour7-lua then exits with
-- status 1.

local action, dir, name, ptype, pname, rate = arg[1], arg[2], arg[3], arg[4], arg[5], tonumber(arg[6])
assert(rate, "usage: session.lua ACTION DIR NAME TYPE PLUGIN RATE [ARG...]")
local track_name = "Nuvlox test"

local function say(...)
	local parts = {"daw:"}
	for _, v in ipairs({...}) do parts[#parts + 1] = tostring(v) end
	print(table.concat(parts, "\t"))
end

local function start_engine()
	-- The Dummy backend needs no sound card; the user configuration must not hide it.
	assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no Dummy backend")
	AudioEngine:set_sample_rate(rate)
	assert(AudioEngine:start() == 0, "the audio engine did not start")
end

local function the_plugin(session)
	local route = session:route_by_name(track_name)
	assert(not route:isnil(), "no track '" .. track_name .. "'")
	local proc = route:nth_plugin(0)
	assert(not proc:isnil(), "the track holds no plug-in")
	return proc, proc:to_insert():plugin(0)
end

-- The control index of a parameter by its label, as ARDOUR.LuaAPI's parameter calls count them.
local function param_index(plugin, label)
	local control = 0
	for i = 0, plugin:parameter_count() - 1 do
		if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
			if plugin:parameter_label(i) == label then return control end
			control = control + 1
		end
	end
	error("the plug-in has no parameter '" .. label .. "'")
end

local function extra_args()
	local out = {}
	for i = 7, #arg do
		local label, value = arg[i]:match("^([^=]+)=(.*)$")
		assert(label, "bad argument '" .. arg[i] .. "'")
		out[#out + 1] = {label = label, value = value}
	end
	return out
end

local function set_params(proc, plugin)
	for _, a in ipairs(extra_args()) do
		if a.label == "PRESET" then
			local preset = plugin:preset_by_label(a.value)
			assert(preset, "the plug-in has no preset '" .. a.value .. "'")
			assert(plugin:load_preset(preset), "could not load the preset '" .. a.value .. "'")
		else
			local v = assert(tonumber(a.value), "bad value '" .. a.value .. "'")
			assert(ARDOUR.LuaAPI.set_processor_param(proc, param_index(plugin, a.label), v),
				"could not set " .. a.label)
		end
	end
end

local function automate(session, proc, plugin)
	local sr = session:nominal_sample_rate()
	for _, a in ipairs(extra_args()) do
		local index = param_index(plugin, a.label)
		local al, cl = ARDOUR.LuaAPI.plugin_automation(proc, index)
		assert(not al:isnil(), "no automation lane for " .. a.label)
		for t, v in a.value:gmatch("([^:,]+):([^,]+)") do
			local when = Temporal.timepos_t(math.floor(tonumber(t) * sr + 0.5))
			cl:add(when, tonumber(v), false, false)
		end
		local control = proc:to_automatable():automation_control(
			Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, index), false)
		assert(not control:isnil(), "no automation control for " .. a.label)
		control:set_automation_state(ARDOUR.AutoState.Play)
		say("automated", a.label, cl:size(), "points")
	end
end

local function save(session)
	assert(session:save_state("", false, false, false, false, false) == 0, "saving failed")
end

start_engine()

if action == "create" then
	local session = create_session(dir, name, rate)
	assert(session, "could not create the session")
	local tracks = session:new_audio_track(2, 2, nil, 1, track_name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert(tracks:size() == 1, "no track")
	local proc = ARDOUR.LuaAPI.new_plugin(session, pname, ARDOUR.PluginType[ptype], "")
	assert(not proc:isnil(), "Ardour could not load " .. ptype .. " plug-in '" .. pname .. "'")
	local route = session:route_by_name(track_name)
	assert(route:add_processor_by_index(proc, 0, nil, true), "could not insert the plug-in")
	-- Straight from the track into the master bus: no panning law on the way.
	route:panner_shell():set_bypassed(true)
	set_params(proc, proc:to_insert():plugin(0))
	save(session)
	say("created", session:path())
else
	local session = load_session(dir, name)
	assert(session, "could not open the session")
	local proc, plugin = the_plugin(session)
	if action == "set" then
		set_params(proc, plugin)
		save(session)
	elseif action == "automate" then
		automate(session, proc, plugin)
		save(session)
	elseif action == "presets" then
		-- The list the preset menu shows (PluginInfo has it; Ardour 7.3 binds no Plugin:get_presets).
		for preset in plugin:get_info():get_presets(false):iter() do
			say("preset", preset.label, preset.uri, preset.user and "user" or "factory")
		end
		for i, a in ipairs(extra_args()) do
			assert(a.label == "LOAD", "presets takes only LOAD=LABEL")
			local preset = plugin:preset_by_label(a.value)
			assert(preset, "the plug-in has no preset '" .. a.value .. "'")
			assert(plugin:load_preset(preset), "could not load the preset '" .. a.value .. "'")
			assert(session:save_state("preset-" .. i, false, false, false, false, false) == 0, "saving the snapshot failed")
			say("loaded", a.value, "preset-" .. i)
		end
	elseif action == "read" then
		local control = 0
		for i = 0, plugin:parameter_count() - 1 do
			if plugin:parameter_is_control(i) and plugin:parameter_is_input(i) then
				say("param", plugin:parameter_label(i), (ARDOUR.LuaAPI.get_processor_param(proc, control, true)))
				control = control + 1
			end
		end
		say("plugin", plugin:name(), plugin:maker(), plugin:unique_id())
		for _, a in ipairs(extra_args()) do
			assert(a.label == "SNAPSHOT", "read takes only SNAPSHOT=NAME")
			assert(session:save_state(a.value, false, false, false, false, false) == 0, "saving the snapshot failed")
		end
	else
		error("unknown action '" .. tostring(action) .. "'")
	end
end

close_session()
say("done", action)
