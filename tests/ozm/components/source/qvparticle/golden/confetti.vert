precision highp float;
attribute vec3 g_vVecDirection;
attribute vec3 g_vSAG;  // Speed
                        // Acceleration
                        // Gravity
uniform vec3 g_vUniformDirection; // X offset
                                  // Y offset
attribute vec2 g_vAmplitudeFrequency; // Amplitude
                                      // Frequency

attribute vec4 g_vColorStart;
attribute vec4 g_vColorEnd;

attribute vec2 g_vLife; // StartTime
                        // LifeSpan or period
attribute vec4 g_vLocation;

attribute vec3 g_vSSL;  // SizeStart
                        // SizeEnd
                        // Spin

uniform vec2 g_vWH;
uniform float g_fTime;
uniform float g_fEmissionUniform;
uniform float g_fPSSScale;

uniform vec2 g_vCRCnt;  // count columns
                        // count rows

varying vec4 g_vOutColor;
uniform float g_fSpinSpeed;
varying vec2 g_vSinCos;
varying vec2 g_vPointRotation;

varying vec2 g_vOffs;
varying vec2 g_vPart;

void setMotion(float fAge)
{
   vec3 dir;
    dir = g_vVecDirection + g_vUniformDirection;
    vec3 vecVelocity = dir * g_vSAG.x;
    
    vec3 vecAcceleration = dir * g_vSAG.y;
    
    vecAcceleration += vec3(0.0, -g_vSAG.z, 0.0);
    
    vec4 position = vec4(g_vLocation.xyz + vecVelocity * fAge + vecAcceleration * fAge * fAge * 0.5, 1.0);
    position.x += g_vAmplitudeFrequency.x * sin(g_fTime * g_vAmplitudeFrequency.y);
    gl_Position = qv_ModelViewProjectionMatrix * position;
}

void setColor(float f)
{
    g_vOutColor = mix(g_vColorStart, g_vColorEnd, f);
}

void setSize(float f)
{
    float sizeStart = g_vSSL.x;
    float sizeEnd = g_vSSL.y;
    gl_PointSize = g_fPSSScale * mix(sizeStart, sizeEnd, f) / gl_Position.w;
}

void main()
{
    qv_ffunction();
    
    float time = g_fTime - g_vLife.x;
    float startTime = 0.0;
    float lifeSpan = g_vLife.y;
    if (g_fEmissionUniform > 0.0)
    {
        float period = ceil(lifeSpan / g_fEmissionUniform) * g_fEmissionUniform;
        startTime = floor(time / period) * period;
    }
    
    float fAge = time - startTime;
    if (fAge >= 0.0 && fAge <= lifeSpan)
    {
        setMotion(fAge);

        float f = fAge / lifeSpan;
        setSize(f);
        setColor(f);
        
        float spinAngle = fAge * g_vSSL.z;
        g_vSinCos.x = sin(spinAngle * g_fSpinSpeed);
        g_vSinCos.y = cos(spinAngle * g_fSpinSpeed);
        
        g_vPart.x = 1.0 / g_vCRCnt.x;
        g_vPart.y = 1.0 / g_vCRCnt.y;
        
        float index = (g_vLocation.w - 1.0);
        g_vOffs.x = mod(index, g_vCRCnt.x);
        g_vOffs.y = floor(index / g_vCRCnt.x);
        g_vOffs *= g_vPart;
        g_vPointRotation = g_vPart * 0.5 + g_vOffs;
    }
    else
    {
        gl_PointSize = 0.0;
        g_vOutColor = vec4(0.0);
    }
}